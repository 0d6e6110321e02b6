//! Tables of annotation uses, each compiled as one fixture in one compiler
//! run, with the documentation strings or the exact errors expected of each.
//!
//! Every case becomes an item of its own, `Case<n>`, with the case's text in
//! front of it and the documentation probe right before the item:
//!
//! ```text
//! #[sulnor_annotate::cpp_name("Create")]          <- the case's text
//! #[sulnor_docs_probe::docs("SULNOR_ANNOTATE: cpp_name=Create")]
//! pub struct Case0;
//! const _: Case0 = Case0;                         <- the item is still there
//! ```
//!
//! A second run prints the expanded crate, in which every case's item must
//! stand exactly once, unchanged: that holds even where an error stopped the
//! compiler before it would have missed the item.
//!
//! A text that contains `@item` (a macro that wraps the item, say) gets the
//! probe and the item there instead of after it. Every error of the compiler
//! must belong to a case and be expected by it, in order, with its exact byte
//! range; an error case expects no documentation string at all.

use super::{compile, docs_probe, library, Compilation, Diagnostic};
use std::fs;
use std::path::Path;

const ITEM_MARK: &str = "@item";
const ANNOTATION_START: &str = "#[sulnor_annotate::";

/// Where an expected error points, written against the case's text.
#[derive(Clone, Copy, Debug)]
pub enum Where {
    /// The call site: the whole `#[sulnor_annotate::…]` attribute.
    CallSite,
    /// The `n`th occurrence (from 1) of the text.
    At(&'static str, usize),
    /// The first occurrence of the second text within the first occurrence
    /// of the first.
    Inside(&'static str, &'static str),
}

#[allow(unused_imports)]
pub use Where::CallSite;

/// The first occurrence of `text`.
pub fn at(text: &'static str) -> Where {
    Where::At(text, 1)
}

/// The `n`th occurrence of `text`, counted from 1.
pub fn nth(text: &'static str, n: usize) -> Where {
    Where::At(text, n)
}

/// `needle` where it first occurs within the first occurrence of `context`.
pub fn inside(context: &'static str, needle: &'static str) -> Where {
    Where::Inside(context, needle)
}

/// The kind of item the case annotates; the annotations never look at it.
#[derive(Clone, Copy, Debug)]
pub enum Item {
    UnitStruct,
    Function,
    TypeAlias,
}

#[derive(Clone, Debug)]
pub enum Expected {
    /// The item's documentation strings, in order.
    Docs(Vec<String>),
    /// The errors, in order: message and where.
    Errors(Vec<(String, Where)>),
}

#[derive(Clone, Debug)]
pub struct Case {
    pub text: String,
    pub expected: Expected,
    pub item: Item,
}

impl Case {
    pub fn on(mut self, item: Item) -> Case {
        self.item = item;
        self
    }
}

/// A case that succeeds with these documentation strings.
pub fn docs(text: &str, docs: &[&str]) -> Case {
    Case {
        text: text.to_string(),
        expected: Expected::Docs(docs.iter().map(|d| d.to_string()).collect()),
        item: Item::UnitStruct,
    }
}

/// A case that fails with exactly these errors, in order.
pub fn errors(text: &str, errors: &[(&str, Where)]) -> Case {
    Case {
        text: text.to_string(),
        expected: Expected::Errors(errors.iter().map(|e| (e.0.to_string(), e.1)).collect()),
        item: Item::UnitStruct,
    }
}

/// Where one case lies in the fixture.
struct Placed {
    /// Byte range of the case's text, its item and the item's check.
    start: usize,
    end: usize,
    /// Where in the case's text the probe and item were put, and their
    /// length, to translate offsets in the text.
    inserted: Option<(usize, usize)>,
}

/// Compiles the table as one fixture and panics with a report of every case
/// whose outcome differs from the expected one.
pub fn check_table(name: &str, cases: &[Case]) {
    check_table_in_edition(name, "2021", cases);
}

/// `check_table` with the fixture in the given edition.
pub fn check_table_in_edition(name: &str, edition: &str, cases: &[Case]) {
    let (source, placed) = fixture(name, cases);
    let library = library();
    let probe = docs_probe();
    let compilation = compile(
        name,
        &source,
        &[("sulnor_annotate", &library), ("sulnor_docs_probe", &probe)],
        &["--edition", edition],
        &[],
    );
    let mut report = report(&compilation, cases, &placed);
    report.push_str(&items_missing_after_expansion(
        name, edition, &source, cases,
    ));
    if !report.is_empty() {
        panic!(
            "table `{}` ({}, fixture {}):\n{}",
            name,
            super::toolchain().version,
            compilation.fixture.display(),
            report
        );
    }
    compilation.remove_fixture();
}

/// The declaration of case `index`'s item, as written and as the compiler
/// prints it after expansion, and the line that uses it.
fn item_of(case: &Case, index: usize) -> (String, String) {
    match case.item {
        Item::UnitStruct => (
            format!("pub struct Case{};", index),
            format!("const _: Case{0} = Case{0};", index),
        ),
        Item::Function => (
            format!("pub fn case{}() {{}}", index),
            format!("const _: fn() = case{};", index),
        ),
        Item::TypeAlias => (
            format!("pub type Case{} = u8;", index),
            format!("const _: Case{} = 0;", index),
        ),
    }
}

/// The cases whose item is not in the expanded crate exactly once, unchanged.
///
/// Once an expansion has reported an error the compiler stops before name
/// resolution, so a lost item would go unnoticed by the uses in the fixture;
/// the expanded source shows it either way.
fn items_missing_after_expansion(
    name: &str,
    edition: &str,
    source: &str,
    cases: &[Case],
) -> String {
    let expanded_name = format!("{}_expanded", name);
    let compilation = compile(
        &expanded_name,
        source,
        &[
            ("sulnor_annotate", &library()),
            ("sulnor_docs_probe", &docs_probe()),
        ],
        &["--edition", edition, "-Zunpretty=expanded"],
        &[("RUSTC_BOOTSTRAP", "1")],
    );
    let expanded = fs::read_to_string(&compilation.output).unwrap_or_default();
    let mut report = String::new();
    for (index, case) in cases.iter().enumerate() {
        let (item, _) = item_of(case, index);
        let count = expanded.lines().filter(|line| line.trim() == item).count();
        if count != 1 {
            report.push_str(&format!(
                "case {}: {}\n  the item `{}` appears {} times after expansion\n",
                index, case.text, item, count
            ));
        }
    }
    if report.is_empty() {
        compilation.remove_fixture();
    } else {
        report.push_str(&format!(
            "expanded source: {}\n",
            compilation.output.display()
        ));
    }
    report
}

fn fixture(name: &str, cases: &[Case]) -> (String, Vec<Placed>) {
    let mut source = format!(
        "// Generated by the end-to-end tests, table `{}`.\n\n",
        name
    );
    let mut placed = Vec::new();
    for (index, case) in cases.iter().enumerate() {
        let expected_docs: Vec<String> = match &case.expected {
            Expected::Docs(docs) => docs.iter().map(|d| format!("{:?}", d)).collect(),
            Expected::Errors(_) => Vec::new(),
        };
        let probe = format!("#[sulnor_docs_probe::docs({})]\n", expected_docs.join(", "));
        let (item, check) = item_of(case, index);
        let probed_item = format!("{}{}", probe, item);
        let start = source.len();
        let inserted = match case.text.find(ITEM_MARK) {
            Some(mark) => {
                source.push_str(&case.text[..mark]);
                source.push_str(&probed_item);
                source.push_str(&case.text[mark + ITEM_MARK.len()..]);
                Some((mark, probed_item.len()))
            }
            None => {
                source.push_str(&case.text);
                source.push('\n');
                source.push_str(&probed_item);
                None
            }
        };
        source.push('\n');
        source.push_str(&check);
        source.push('\n');
        placed.push(Placed {
            start,
            end: source.len(),
            inserted,
        });
        source.push('\n');
    }
    (source, placed)
}

impl Placed {
    /// The fixture offset of an offset in the case's text.
    fn offset(&self, in_text: usize) -> usize {
        match self.inserted {
            Some((mark, length)) if in_text >= mark + ITEM_MARK.len() => {
                self.start + in_text - ITEM_MARK.len() + length
            }
            _ => self.start + in_text,
        }
    }
}

/// The byte range in the case's text that `place` names.
fn range_in_text(text: &str, place: Where) -> Result<(usize, usize), String> {
    match place {
        Where::CallSite => {
            let start = text
                .find(ANNOTATION_START)
                .ok_or_else(|| format!("no `{}` in the case", ANNOTATION_START))?;
            Ok((start, start + attribute_length(&text[start..])?))
        }
        Where::At(needle, n) => {
            let found = text.match_indices(needle).nth(n.saturating_sub(1));
            let (start, _) =
                found.ok_or_else(|| format!("no occurrence {} of `{}` in the case", n, needle))?;
            Ok((start, start + needle.len()))
        }
        Where::Inside(context, needle) => {
            let outer = text
                .find(context)
                .ok_or_else(|| format!("no `{}` in the case", context))?;
            let start = text[outer..outer + context.len()]
                .find(needle)
                .ok_or_else(|| format!("no `{}` in `{}`", needle, context))?;
            Ok((outer + start, outer + start + needle.len()))
        }
    }
}

/// The length of the attribute at the start of `text`, to its closing `]`;
/// brackets inside string literals do not count.
fn attribute_length(text: &str) -> Result<usize, String> {
    let mut depth = 0usize;
    let mut in_string = false;
    let mut escaped = false;
    for (index, c) in text.char_indices() {
        if in_string {
            match c {
                _ if escaped => escaped = false,
                '\\' => escaped = true,
                '"' => in_string = false,
                _ => {}
            }
            continue;
        }
        match c {
            '"' => in_string = true,
            '[' => depth += 1,
            ']' => {
                depth -= 1;
                if depth == 0 {
                    return Ok(index + 1);
                }
            }
            _ => {}
        }
    }
    Err("the attribute is not closed".to_string())
}

/// 1-based line and column (in characters) of a byte offset, as the compiler
/// counts them.
fn line_column(source: &str, offset: usize) -> (usize, usize) {
    let before = &source[..offset];
    let line = before.matches('\n').count() + 1;
    let line_start = before.rfind('\n').map_or(0, |i| i + 1);
    (line, before[line_start..].chars().count() + 1)
}

fn describe_range(source: &str, start: usize, end: usize) -> String {
    let (line_start, column_start) = line_column(source, start);
    let (line_end, column_end) = line_column(source, end);
    format!(
        "{}:{}-{}:{} {:?}",
        line_start,
        column_start,
        line_end,
        column_end,
        &source[start..end]
    )
}

fn describe_actual(compilation: &Compilation, diagnostic: &Diagnostic) -> String {
    let source = &compilation.source;
    let in_fixture = |file: &str| Path::new(file) == compilation.fixture;
    match &diagnostic.location {
        // The compiler's own lines and columns, and the text they cover.
        Some(l)
            if in_fixture(&l.file) && l.byte_start <= l.byte_end && l.byte_end <= source.len() =>
        {
            format!(
                "{:?} at {}:{}-{}:{} {:?}\n{}",
                diagnostic.message,
                l.line_start,
                l.column_start,
                l.line_end,
                l.column_end,
                &source[l.byte_start..l.byte_end],
                diagnostic.rendered
            )
        }
        _ => format!(
            "{:?} (no place in the fixture)\n{}",
            diagnostic.message, diagnostic.rendered
        ),
    }
}

fn report(compilation: &Compilation, cases: &[Case], placed: &[Placed]) -> String {
    let source = &compilation.source;
    let mut per_case: Vec<Vec<&Diagnostic>> = vec![Vec::new(); cases.len()];
    let mut report = String::new();
    for diagnostic in compilation.errors() {
        let case = diagnostic
            .location
            .as_ref()
            .filter(|location| Path::new(&location.file) == compilation.fixture)
            .and_then(|location| {
                placed
                    .iter()
                    .position(|p| p.start <= location.byte_start && location.byte_start < p.end)
            });
        match case {
            Some(index) => per_case[index].push(diagnostic),
            None => report.push_str(&format!(
                "error outside every case: {}\n",
                describe_actual(compilation, diagnostic)
            )),
        }
    }
    if !compilation.other_output.trim().is_empty() {
        report.push_str(&format!(
            "unexpected compiler output:\n{}\n",
            compilation.other_output
        ));
    }
    for (index, case) in cases.iter().enumerate() {
        let expected: &[(String, Where)] = match &case.expected {
            Expected::Docs(_) => &[],
            Expected::Errors(errors) => errors,
        };
        let mut problems = String::new();
        let mut resolved = Vec::new();
        for (message, place) in expected {
            match range_in_text(&case.text, *place) {
                Ok((start, end)) => {
                    let (start, end) = (placed[index].offset(start), placed[index].offset(end));
                    resolved.push((message, start, end));
                }
                Err(problem) => problems.push_str(&format!("  bad expectation: {}\n", problem)),
            }
        }
        let actual = &per_case[index];
        let same = resolved.len() == actual.len()
            && resolved
                .iter()
                .zip(actual.iter())
                .all(|(expected, actual)| {
                    let location = actual.location.as_ref().expect("placed in a case");
                    *expected.0 == actual.message
                        && expected.1 == location.byte_start
                        && expected.2 == location.byte_end
                });
        if same && problems.is_empty() {
            continue;
        }
        report.push_str(&format!("case {}: {}\n{}", index, case.text, problems));
        if resolved.is_empty() {
            report.push_str("  expected no error\n");
        }
        for (message, start, end) in &resolved {
            report.push_str(&format!(
                "  expected {:?} at {}\n",
                message,
                describe_range(source, *start, *end)
            ));
        }
        for diagnostic in actual {
            report.push_str(&format!(
                "  actual {}\n",
                describe_actual(compilation, diagnostic)
            ));
        }
        report.push('\n');
    }
    report
}
