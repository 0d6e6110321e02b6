//! `must_bind`, `cpp_thread_safe` and `do_not_bind` through the compiler:
//! bare they leave one annotation with an empty value, and any argument is
//! one error at the first argument tree.

mod support;

use support::table::*;

#[test]
fn markers_take_no_arguments() {
    let mut cases = Vec::new();
    for (name, item) in [
        ("must_bind", Item::Function),
        ("cpp_thread_safe", Item::UnitStruct),
        ("do_not_bind", Item::TypeAlias),
    ] {
        let doc = format!("SULNOR_ANNOTATE: {}=", name);
        let message = format!("The `{}` annotation does not accept any arguments.", name);
        let attribute = |arguments: &str| format!("#[sulnor_annotate::{}{}]", name, arguments);
        cases.extend(vec![
            docs(&attribute(""), &[&doc]).on(item),
            // Empty delimiters of any kind leave no argument token.
            docs(&attribute("()"), &[&doc]),
            docs(&attribute("{}"), &[&doc]),
            errors(&attribute("(x)"), &[(&message, at("x"))]),
            // Only the first tree is reported.
            errors(&attribute(r#"("a", "b")"#), &[(&message, at(r#""a""#))]),
            errors(&attribute("(-1)"), &[(&message, at("-"))]),
            // A group as the first argument is reported as a whole.
            errors(&attribute("((a b) c)"), &[(&message, at("(a b)"))]),
            errors(&attribute("([])"), &[(&message, at("[]"))]),
        ]);
    }
    check_table("markers", &cases);
}
