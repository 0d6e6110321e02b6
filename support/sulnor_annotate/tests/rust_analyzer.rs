//! The library loaded by the IDE's proc-macro server, driven as the IDE
//! drives it: the server that ships with the toolchain under test
//! (`$(rustc --print sysroot)/libexec/rust-analyzer-proc-macro-srv`) loads the
//! library built by that same toolchain, lists its macros and expands uses.
//!
//! The server speaks an internal, versioned protocol. This test speaks its
//! line-delimited JSON form at version 6 (`PROTOCOL_VERSION`), the version of
//! the servers of rustc 1.95.0 and 1.97.0-nightly (2026-05-19), in the span
//! mode `Id`, where every span is one number. One request per line:
//!
//! - `{"ApiVersionCheck":{}}` answers `{"ApiVersionCheck":6}`;
//! - `{"SetConfig":{"span_mode":"Id"}}` answers the same object back;
//! - `{"ListMacros":{"dylib_path":…}}` answers
//!   `{"ListMacros":{"Ok":[["cpp_layout_equivalent","Attr"],…]}}`;
//! - `{"ExpandMacro":{"lib":…,"env":[],"current_dir":…,"macro_body":T,
//!   "macro_name":…,"attributes":T,"has_global_spans":{"def_site":…,
//!   "call_site":…,"mixed_site":…}}}` answers `{"ExpandMacro":{"Ok":T}}` or
//!   `{"ExpandMacro":{"Err":"…"}}`.
//!
//! A token tree `T` travels flat: `subtree` (5 numbers each: open span, close
//! span, delimiter 0 none / 1 parenthesis / 2 brace / 3 bracket, first and
//! end index into `token_tree`), `literal` (span, text index, kind 5 string /
//! 6 + 256 × hashes raw string, suffix text index or 2^32 − 1), `punct`
//! (span, character, spacing 0 alone / 1 joint), `ident` (span, text index,
//! raw flag), `token_tree` (index × 4 + 0 subtree / 1 literal / 2 punct /
//! 3 ident) and `text`. Subtree 0 is the whole stream, its children first;
//! with no delimiter its trees are the stream itself. A string literal's text
//! is what stands between its quotation marks.
//!
//! A server that answers another version fails the test on a stable or beta
//! toolchain (the protocol moved: this encoding must be checked again) and is
//! skipped with a notice on nightly, where the protocol may move at any time.
//! A toolchain without the server (Debian's rustc) is skipped with a notice.

mod support;

use std::collections::VecDeque;
use std::io::{self, BufRead, BufReader, Read, Write};
use std::path::PathBuf;
use std::process::{Child, ChildStdin, ChildStdout, Command, Stdio};
use support::json::{self, Json};

/// The protocol version whose encoding this test writes and reads.
const PROTOCOL_VERSION: usize = 6;

/// The spans of the invocation; argument and item tokens are numbered from
/// `FIRST_TOKEN_SPAN` on.
const CALL_SITE: u32 = 1;
const DEF_SITE: u32 = 2;
const MIXED_SITE: u32 = 3;
const FIRST_TOKEN_SPAN: u32 = 100;

const NO_SUFFIX: u32 = u32::MAX;
const STRING: u32 = 5;
const RAW_STRING: u32 = 6;

/// One token of a stream, with its span; a group is its opening token, its
/// trees and its closing token.
#[derive(Clone, Debug, PartialEq)]
enum Token {
    Open {
        delimiter: u32,
        open: u32,
        close: u32,
    },
    Close {
        delimiter: u32,
    },
    Ident {
        text: String,
        raw: bool,
        span: u32,
    },
    Punct {
        ch: char,
        joint: bool,
        span: u32,
    },
    Literal {
        text: String,
        kind: u32,
        suffix: Option<String>,
        span: u32,
    },
}

impl Token {
    fn spans(&self) -> Vec<u32> {
        match self {
            Token::Open { open, close, .. } => vec![*open, *close],
            Token::Close { .. } => Vec::new(),
            Token::Ident { span, .. } | Token::Punct { span, .. } | Token::Literal { span, .. } => {
                vec![*span]
            }
        }
    }

    /// The token as it is written in source.
    fn written(&self) -> String {
        match self {
            Token::Open { delimiter, .. } => ["⟨", "(", "{", "["][*delimiter as usize % 4].into(),
            Token::Close { delimiter } => ["⟩", ")", "}", "]"][*delimiter as usize % 4].into(),
            Token::Ident { text, raw, .. } => format!("{}{}", if *raw { "r#" } else { "" }, text),
            Token::Punct { ch, .. } => ch.to_string(),
            Token::Literal {
                text, kind, suffix, ..
            } => {
                let suffix = suffix.as_deref().unwrap_or("");
                if *kind == STRING {
                    format!("\"{}\"{}", text, suffix)
                } else if kind & 0xff == RAW_STRING {
                    let hashes = "#".repeat((kind >> 8) as usize);
                    format!("r{0}\"{1}\"{0}{2}", hashes, text, suffix)
                } else {
                    format!("<literal of kind {}>{}{}", kind, text, suffix)
                }
            }
        }
    }
}

/// Writes tokens as source text: a space between two tokens, except after an
/// opening delimiter or a joint punctuation character and before a closing
/// delimiter.
fn written(tokens: &[Token]) -> String {
    let mut text = String::new();
    for (index, token) in tokens.iter().enumerate() {
        let glued = index == 0
            || matches!(tokens[index - 1], Token::Open { .. })
            || matches!(tokens[index - 1], Token::Punct { joint: true, .. })
            || matches!(token, Token::Close { .. });
        if !glued {
            text.push(' ');
        }
        text.push_str(&token.written());
    }
    text
}

/// Reads `source` as tokens (identifiers, punctuation, string and raw string
/// literals, groups), giving each token the next span number.
fn lex(source: &str, next_span: &mut u32) -> Vec<Token> {
    let chars: Vec<char> = source.chars().collect();
    let mut tokens = Vec::new();
    let mut opened: Vec<usize> = Vec::new();
    let mut span = || {
        *next_span += 1;
        *next_span - 1
    };
    let is_punct = |c: char| c.is_ascii_punctuation() && !"()[]{}\"_".contains(c);
    let mut at = 0;
    while at < chars.len() {
        let c = chars[at];
        let raw_hashes = chars[at + 1..].iter().take_while(|&&h| h == '#').count();
        if c.is_whitespace() {
            at += 1;
        } else if c == 'r' && chars.get(at + 1 + raw_hashes) == Some(&'"') {
            let start = at + 2 + raw_hashes;
            let closing: String = std::iter::once('"')
                .chain(std::iter::repeat('#').take(raw_hashes))
                .collect();
            let rest: String = chars[start..].iter().collect();
            let length = rest.find(&closing).expect("closed raw string");
            tokens.push(Token::Literal {
                text: rest[..length].to_string(),
                kind: RAW_STRING + ((raw_hashes as u32) << 8),
                suffix: None,
                span: span(),
            });
            at = start + rest[..length].chars().count() + closing.len();
        } else if c.is_alphabetic() || c == '_' {
            let length = chars[at..]
                .iter()
                .take_while(|c| c.is_alphanumeric() || **c == '_')
                .count();
            tokens.push(Token::Ident {
                text: chars[at..at + length].iter().collect(),
                raw: false,
                span: span(),
            });
            at += length;
        } else if c == '"' {
            let mut end = at + 1;
            while chars[end] != '"' {
                end += if chars[end] == '\\' { 2 } else { 1 };
            }
            tokens.push(Token::Literal {
                text: chars[at + 1..end].iter().collect(),
                kind: STRING,
                suffix: None,
                span: span(),
            });
            at = end + 1;
        } else if let Some(delimiter) = "({[".find(c) {
            opened.push(tokens.len());
            tokens.push(Token::Open {
                delimiter: [1, 2, 3][delimiter],
                open: span(),
                close: 0,
            });
            at += 1;
        } else if let Some(delimiter) = ")}]".find(c) {
            let open = opened.pop().expect("balanced delimiters");
            if let Token::Open { close, .. } = &mut tokens[open] {
                *close = span();
            }
            tokens.push(Token::Close {
                delimiter: [1, 2, 3][delimiter],
            });
            at += 1;
        } else {
            assert!(is_punct(c), "the test's notation has no token {:?}", c);
            let joint = chars.get(at + 1).map_or(false, |&next| is_punct(next));
            tokens.push(Token::Punct {
                ch: c,
                joint,
                span: span(),
            });
            at += 1;
        }
    }
    assert!(opened.is_empty(), "balanced delimiters in {:?}", source);
    tokens
}

/// The index just past the group that opens at `open`.
fn group_end(tokens: &[Token], open: usize) -> usize {
    let mut depth = 0;
    for (index, token) in tokens.iter().enumerate().skip(open) {
        match token {
            Token::Open { .. } => depth += 1,
            Token::Close { .. } => depth -= 1,
            _ => {}
        }
        if depth == 0 {
            return index + 1;
        }
    }
    panic!("unclosed group")
}

/// The flat encoding of a stream, subtrees laid out breadth first.
fn encode(tokens: &[Token]) -> Json {
    let mut subtrees: Vec<[u32; 5]> = vec![[CALL_SITE, CALL_SITE, 0, 0, 0]];
    let (mut literals, mut puncts, mut idents) = (Vec::new(), Vec::new(), Vec::new());
    let mut trees: Vec<u32> = Vec::new();
    let mut texts: Vec<Json> = Vec::new();
    let mut text = |value: &str| {
        texts.push(Json::from(value));
        texts.len() as u32 - 1
    };
    // Subtree index and the token range of its trees.
    let mut pending = VecDeque::from(vec![(0usize, 0usize, tokens.len())]);
    while let Some((subtree, start, end)) = pending.pop_front() {
        subtrees[subtree][3] = trees.len() as u32;
        let mut at = start;
        while at < end {
            let tree = match &tokens[at] {
                Token::Open {
                    delimiter,
                    open,
                    close,
                } => {
                    let after = group_end(tokens, at);
                    subtrees.push([*open, *close, *delimiter, 0, 0]);
                    pending.push_back((subtrees.len() - 1, at + 1, after - 1));
                    at = after - 1;
                    (subtrees.len() as u32 - 1) << 2
                }
                Token::Close { .. } => unreachable!("skipped with its group"),
                Token::Literal {
                    text: value,
                    kind,
                    suffix,
                    span,
                } => {
                    let suffix = suffix.as_deref().map_or(NO_SUFFIX, &mut text);
                    literals.extend([*span, text(value), *kind, suffix]);
                    (literals.len() as u32 / 4 - 1) << 2 | 1
                }
                Token::Punct { ch, joint, span } => {
                    puncts.extend([*span, *ch as u32, *joint as u32]);
                    (puncts.len() as u32 / 3 - 1) << 2 | 2
                }
                Token::Ident {
                    text: value,
                    raw,
                    span,
                } => {
                    idents.extend([*span, text(value), *raw as u32]);
                    (idents.len() as u32 / 3 - 1) << 2 | 3
                }
            };
            trees.push(tree);
            at += 1;
        }
        subtrees[subtree][4] = trees.len() as u32;
    }
    Json::object([
        ("subtree", Json::numbers(&subtrees.concat())),
        ("literal", Json::numbers(&literals)),
        ("punct", Json::numbers(&puncts)),
        ("ident", Json::numbers(&idents)),
        ("token_tree", Json::numbers(&trees)),
        ("text", Json::Array(texts)),
    ])
}

/// Reads a flat token tree back as tokens, without subtree 0's delimiters.
fn decode(flat: &Json) -> Result<Vec<Token>, String> {
    let table = |key: &str, width: usize| -> Result<Vec<Vec<u32>>, String> {
        let values: Option<Vec<u32>> = flat
            .get(key)
            .ok_or_else(|| format!("no `{}` in {:?}", key, flat))?
            .elements()
            .iter()
            .map(|v| v.as_usize().map(|n| n as u32))
            .collect();
        let values = values.ok_or_else(|| format!("`{}` is not a list of numbers", key))?;
        if values.len() % width != 0 {
            return Err(format!("`{}` is not made of {}-number records", key, width));
        }
        Ok(values.chunks(width).map(<[u32]>::to_vec).collect())
    };
    let subtrees = table("subtree", 5)?;
    let literals = table("literal", 4)?;
    let puncts = table("punct", 3)?;
    let idents = table("ident", 3)?;
    let trees: Vec<u32> = table("token_tree", 1)?.concat();
    let texts: Vec<&str> = flat
        .get("text")
        .map_or(&[][..], Json::elements)
        .iter()
        .map(|t| t.as_str().unwrap_or("<not a text>"))
        .collect();
    let text = |index: u32| -> Result<String, String> {
        texts
            .get(index as usize)
            .map(|t| t.to_string())
            .ok_or_else(|| format!("text index {} out of range", index))
    };
    let record = |table: &[Vec<u32>], index: u32| -> Result<Vec<u32>, String> {
        table
            .get(index as usize)
            .cloned()
            .ok_or_else(|| format!("record {} out of range", index))
    };
    let mut tokens = Vec::new();
    // The open subtrees, with the position of their next tree.
    let first = record(&subtrees, 0)?;
    let mut open = vec![(first.clone(), first[3])];
    while let Some((subtree, position)) = open.last_mut() {
        if *position >= subtree[4] {
            let delimiter = subtree[2];
            open.pop();
            if !open.is_empty() {
                tokens.push(Token::Close { delimiter });
            }
            continue;
        }
        let tree = *trees
            .get(*position as usize)
            .ok_or_else(|| format!("token tree {} out of range", position))?;
        *position += 1;
        let index = tree >> 2;
        match tree & 3 {
            0 => {
                let group = record(&subtrees, index)?;
                tokens.push(Token::Open {
                    delimiter: group[2],
                    open: group[0],
                    close: group[1],
                });
                let start = group[3];
                open.push((group, start));
                if open.len() > subtrees.len() {
                    return Err("the subtrees contain one another in a cycle".to_string());
                }
            }
            1 => {
                let literal = record(&literals, index)?;
                tokens.push(Token::Literal {
                    text: text(literal[1])?,
                    kind: literal[2],
                    suffix: if literal[3] == NO_SUFFIX {
                        None
                    } else {
                        Some(text(literal[3])?)
                    },
                    span: literal[0],
                });
            }
            2 => {
                let punct = record(&puncts, index)?;
                tokens.push(Token::Punct {
                    ch: char::from_u32(punct[1]).ok_or("punctuation is not a character")?,
                    joint: punct[2] == 1,
                    span: punct[0],
                });
            }
            _ => {
                let ident = record(&idents, index)?;
                tokens.push(Token::Ident {
                    text: text(ident[1])?,
                    raw: ident[2] == 1,
                    span: ident[0],
                });
            }
        }
    }
    Ok(tokens)
}

/// Says why the test did not run, on the terminal even when cargo captures
/// the test's output.
fn notice(message: &str) {
    let _ = writeln!(io::stderr(), "rust_analyzer: skipped: {}", message);
}

/// A running server, one request and one answer per line.
struct Server {
    child: Child,
    input: ChildStdin,
    output: BufReader<ChildStdout>,
    path: PathBuf,
}

impl Server {
    /// The server of the toolchain under test, speaking `PROTOCOL_VERSION`
    /// in span mode `Id`; `None` when it is absent, or on nightly when it
    /// speaks another version.
    fn of_toolchain() -> Option<Server> {
        let toolchain = support::toolchain();
        let output = Command::new(&toolchain.rustc)
            .args(["--print", "sysroot"])
            .output()
            .expect("run rustc --print sysroot");
        let sysroot = String::from_utf8_lossy(&output.stdout).trim().to_string();
        let path = PathBuf::from(&sysroot).join("libexec/rust-analyzer-proc-macro-srv");
        if !path.is_file() {
            notice(&format!("{} has no {}", toolchain.version, path.display()));
            return None;
        }
        let mut child = Command::new(&path)
            .env("RUST_ANALYZER_INTERNALS_DO_NOT_USE", "this is a test")
            .stdin(Stdio::piped())
            .stdout(Stdio::piped())
            .stderr(Stdio::piped())
            .spawn()
            .unwrap_or_else(|e| panic!("cannot start {}: {}", path.display(), e));
        let input = child.stdin.take().expect("piped stdin");
        let output = BufReader::new(child.stdout.take().expect("piped stdout"));
        let mut server = Server {
            child,
            input,
            output,
            path,
        };
        let answer = server.request(&Json::object([("ApiVersionCheck", Json::object([]))]));
        let version = answer.get("ApiVersionCheck").and_then(Json::as_usize);
        if version != Some(PROTOCOL_VERSION) {
            let message = format!(
                "the proc-macro server of {} speaks protocol version {}, this test speaks \
                 version {}: the protocol moved, and the requests and the token encoding in \
                 this test must be checked against the new version",
                toolchain.version,
                version.map_or_else(|| format!("unknown ({:?})", answer), |v| v.to_string()),
                PROTOCOL_VERSION
            );
            if toolchain.nightly {
                notice(&message);
                return None;
            }
            panic!("{}", message);
        }
        let mode = server.request(&Json::object([(
            "SetConfig",
            Json::object([("span_mode", Json::from("Id"))]),
        )]));
        assert_eq!(
            mode.get("SetConfig")
                .and_then(|c| c.get("span_mode"))
                .and_then(Json::as_str),
            Some("Id"),
            "span mode not accepted: {:?}",
            mode
        );
        Some(server)
    }

    fn request(&mut self, request: &Json) -> Json {
        let sent = writeln!(self.input, "{}", request).and_then(|_| self.input.flush());
        let mut answer = String::new();
        let read = sent.and_then(|_| self.output.read_line(&mut answer));
        if read.map_or(true, |n| n == 0) {
            let _ = self.child.kill();
            let mut stderr = String::new();
            if let Some(mut err) = self.child.stderr.take() {
                let _ = err.read_to_string(&mut stderr);
            }
            panic!(
                "{} gave no answer to\n{}\nit wrote:\n{}",
                self.path.display(),
                request,
                stderr
            );
        }
        json::parse(answer.trim_end())
            .unwrap_or_else(|e| panic!("unreadable answer {:?}: {}", answer, e))
    }
}

impl Drop for Server {
    fn drop(&mut self) {
        let _ = self.child.kill();
        let _ = self.child.wait();
    }
}

#[test]
fn the_server_lists_the_nine_attributes_in_registry_order() {
    let mut server = match Server::of_toolchain() {
        Some(server) => server,
        None => return,
    };
    let library = support::library();
    let answer = server.request(&Json::object([(
        "ListMacros",
        Json::object([("dylib_path", Json::from(&*library.to_string_lossy()))]),
    )]));
    let listed: Vec<String> = answer
        .get("ListMacros")
        .and_then(|l| l.get("Ok"))
        .unwrap_or_else(|| {
            panic!(
                "the server did not load {}: {:?}",
                library.display(),
                answer
            )
        })
        .elements()
        .iter()
        .map(|entry| {
            let parts: Vec<&str> = entry.elements().iter().filter_map(Json::as_str).collect();
            parts.join(" ")
        })
        .collect();
    let expected: Vec<String> = [
        "cpp_layout_equivalent",
        "cpp_specialization",
        "cpp_convertible",
        "cpp_bridge",
        "cpp_name",
        "cpp_enum",
        "must_bind",
        "cpp_thread_safe",
        "do_not_bind",
    ]
    .iter()
    .map(|name| format!("{} Attr", name))
    .collect();
    assert_eq!(listed, expected);
}

/// One use: the annotation, its arguments and the item, as source text, and
/// what should come before the item: each annotation attribute or compile
/// error as written, with the argument token whose span it carries, or
/// `CALL` for the call site.
struct Case {
    annotation: &'static str,
    arguments: &'static str,
    item: &'static str,
    emitted: &'static [(&'static str, &'static str)],
}

const CALL: &str = "call site";

/// The spans a piece carries in span mode `Id`. There a span is one number,
/// so the server cannot keep the position of one span with the name
/// resolution of another: asked for an argument's span resolved as the
/// library's own code, it answers the call site. A compile error's path and
/// `!` are made so, and its braces and message keep the argument's span. (In
/// the IDE's own span mode a span carries both, and the path keeps the
/// argument's position too.)
fn in_id_mode(piece: &str, at: &str) -> String {
    if piece.starts_with(":: core :: compile_error") && at != CALL {
        format!("{} + {}", CALL, at)
    } else {
        at.to_string()
    }
}

/// The emitted tokens of one case, split after each top-level group (an
/// attribute ends with its brackets, a compile error with its braces), each
/// piece with the argument token whose span all its tokens carry.
fn pieces(emitted: &[Token], arguments: &[Token]) -> Vec<(String, String)> {
    let label = |span: u32| -> String {
        if span == CALL_SITE {
            return CALL.to_string();
        }
        arguments
            .iter()
            .find(|t| t.spans().first() == Some(&span))
            .map_or(format!("span {}", span), Token::written)
    };
    let mut pieces = Vec::new();
    let mut start = 0;
    while start < emitted.len() {
        let mut end = start;
        while end < emitted.len() && !matches!(emitted[end], Token::Open { .. }) {
            end += 1;
        }
        end = if end < emitted.len() {
            group_end(emitted, end)
        } else {
            end
        };
        let piece = &emitted[start..end];
        let mut spans: Vec<u32> = Vec::new();
        for span in piece.iter().flat_map(Token::spans) {
            if !spans.contains(&span) {
                spans.push(span);
            }
        }
        let labels: Vec<String> = spans.into_iter().map(label).collect();
        pieces.push((written(piece), labels.join(" + ")));
        start = end;
    }
    pieces
}

#[test]
fn the_server_expands_uses_to_annotation_attributes_or_errors_before_the_item() {
    let cases = [
        Case {
            annotation: "must_bind",
            arguments: "",
            item: "pub fn answer() -> i32 { answer() }",
            emitted: &[(r#"# [doc = "SULNOR_ANNOTATE: must_bind="]"#, CALL)],
        },
        Case {
            annotation: "cpp_layout_equivalent",
            arguments: r#"cpp_type = "::std::string", include_path = "<string>""#,
            item: "pub struct CppString { _storage: Vec<u8> }",
            emitted: &[
                (
                    r#"# [doc = "SULNOR_ANNOTATE: cpp_type=::std::string"]"#,
                    CALL,
                ),
                (
                    r#"# [doc = "SULNOR_ANNOTATE: include_path=<string>"]"#,
                    CALL,
                ),
            ],
        },
        Case {
            annotation: "cpp_specialization",
            arguments: r#"include_path = "<vector>", cpp_type = "::std::vector<int>""#,
            item: "pub type IntVector = Vector<i32>;",
            emitted: &[
                (
                    r#"# [doc = "SULNOR_ANNOTATE: include_path=<vector>"]"#,
                    CALL,
                ),
                (
                    r#"# [doc = "SULNOR_ANNOTATE: cpp_type=::std::vector<int>"]"#,
                    CALL,
                ),
                (
                    r#"# [doc = "SULNOR_ANNOTATE: specializes_cpp_type="]"#,
                    CALL,
                ),
            ],
        },
        // The server hands literals over in their written form: escapes are
        // decoded by the library, and a raw string keeps its backslash-free
        // text, escaped again in the emitted literal.
        Case {
            annotation: "cpp_name",
            arguments: r#""Cre\x61te""#,
            item: "pub fn new() {}",
            emitted: &[(r#"# [doc = "SULNOR_ANNOTATE: cpp_name=Create"]"#, CALL)],
        },
        Case {
            annotation: "cpp_name",
            arguments: r##"r#"a"b\n"#"##,
            item: "pub fn new() {}",
            emitted: &[(r#"# [doc = "SULNOR_ANNOTATE: cpp_name=a\"b\\n"]"#, CALL)],
        },
        Case {
            annotation: "must_bind",
            arguments: "x",
            item: "pub fn answer() {}",
            emitted: &[(
                r#":: core :: compile_error ! {"The `must_bind` annotation does not accept any arguments."}"#,
                "x",
            )],
        },
        Case {
            annotation: "cpp_layout_equivalent",
            arguments: r#"cpp_typ = "::std::string", include_path = "<string>""#,
            item: "pub struct CppString;",
            emitted: &[
                (
                    r#":: core :: compile_error ! {"Unexpected key `cpp_typ` provided to `sulnor_annotate`"}"#,
                    "cpp_typ",
                ),
                (
                    r#":: core :: compile_error ! {"Expected key `cpp_type` not provided to `sulnor_annotate`"}"#,
                    CALL,
                ),
            ],
        },
        Case {
            annotation: "cpp_enum",
            arguments: r#"kind = "Enum""#,
            item: "#[repr(transparent)] pub struct MyEnum(i32);",
            emitted: &[(
                r#":: core :: compile_error ! {"Invalid `kind` value `Enum` for `cpp_enum` annotation. Expected \"enum\" or \"enum class\"."}"#,
                r#""Enum""#,
            )],
        },
    ];
    let mut server = match Server::of_toolchain() {
        Some(server) => server,
        None => return,
    };
    let library = support::library();
    let mut report = String::new();
    for case in &cases {
        let mut next_span = FIRST_TOKEN_SPAN;
        let arguments = lex(case.arguments, &mut next_span);
        let item = lex(case.item, &mut next_span);
        let request = Json::object([(
            "ExpandMacro",
            Json::object([
                ("lib", Json::from(&*library.to_string_lossy())),
                ("env", Json::Array(Vec::new())),
                (
                    "current_dir",
                    Json::from(&*support::package_dir().to_string_lossy()),
                ),
                ("macro_body", encode(&item)),
                ("macro_name", Json::from(case.annotation)),
                ("attributes", encode(&arguments)),
                (
                    "has_global_spans",
                    Json::object([
                        ("def_site", Json::from(DEF_SITE)),
                        ("call_site", Json::from(CALL_SITE)),
                        ("mixed_site", Json::from(MIXED_SITE)),
                    ]),
                ),
            ]),
        )]);
        let answer = server.request(&request);
        let title = format!("#[{}({})] {}", case.annotation, case.arguments, case.item);
        let expanded = match answer.get("ExpandMacro").and_then(|e| e.get("Ok")) {
            Some(flat) => decode(flat),
            None => Err(format!("no expansion: {:?}", answer)),
        };
        let tokens = match expanded {
            Ok(tokens) => tokens,
            Err(problem) => {
                report.push_str(&format!("{}\n  {}\n", title, problem));
                continue;
            }
        };
        // The item comes back last, token for token with its own spans.
        let split = tokens.len().saturating_sub(item.len());
        if tokens[split..] != item[..] {
            report.push_str(&format!(
                "{}\n  the expansion does not end with the item:\n  {}\n",
                title,
                written(&tokens)
            ));
            continue;
        }
        let found = pieces(&tokens[..split], &arguments);
        let expected: Vec<(String, String)> = case
            .emitted
            .iter()
            .map(|e| (e.0.to_string(), in_id_mode(e.0, e.1)))
            .collect();
        if found != expected {
            report.push_str(&format!(
                "{}\n  expected {:#?}\n  found {:#?}\n",
                title, expected, found
            ));
        }
    }
    assert!(
        report.is_empty(),
        "expansions by {} ({}):\n{}",
        server.path.display(),
        support::toolchain().version,
        report
    );
}
