//! Prints, per annotated item, the annotations written on it and the
//! `SULNOR_ANNOTATE` documentation strings the compiler recorded for it: what
//! the bindings generator reads.
//!
//! Usage: annotation_report SOURCE EXPANDED
//!   SOURCE    the crate's source file as written
//!   EXPANDED  the same crate after macro expansion (`-Zunpretty=expanded`)

use std::collections::HashMap;
use std::env;
use std::fs;
use std::process;

const PREFIX: &str = "SULNOR_ANNOTATE: ";
const ITEM_KINDS: &[&str] = &[
    "struct", "enum", "union", "type", "fn", "trait", "static", "const",
];

fn main() {
    let args: Vec<String> = env::args().collect();
    if args.len() != 3 {
        eprintln!("usage: annotation_report SOURCE EXPANDED");
        process::exit(2);
    }
    let read = |path: &str| {
        fs::read_to_string(path).unwrap_or_else(|e| {
            eprintln!("cannot read {}: {}", path, e);
            process::exit(2);
        })
    };
    let written = annotations_written(&read(&args[1]));
    let recorded = strings_recorded(&read(&args[2]));
    for (item, annotations) in &written {
        println!("{}", item);
        println!("    written:   {}", annotations.join(", "));
        match recorded.get(item) {
            Some(strings) => {
                for (i, (key, value)) in strings.iter().enumerate() {
                    let label = if i == 0 { "reads:" } else { "" };
                    println!("    {:<10} {} = {:?}", label, key, value);
                }
            }
            None => println!("    reads:     nothing"),
        }
    }
}

/// Items in source order with the names of the `sulnor_annotate` attributes
/// written on them.
fn annotations_written(source: &str) -> Vec<(String, Vec<String>)> {
    let mut items = Vec::new();
    let mut pending = Vec::new();
    let mut in_attribute = false;
    for line in source.lines().map(str::trim) {
        if in_attribute {
            in_attribute = !line.ends_with(']');
            continue;
        }
        if let Some(rest) = line.strip_prefix("#[sulnor_annotate::") {
            let name: String = rest
                .chars()
                .take_while(|c| c.is_alphanumeric() || *c == '_')
                .collect();
            pending.push(name);
            in_attribute = !line.ends_with(']');
        } else if line.starts_with("#[") {
            in_attribute = !line.ends_with(']');
        } else if let Some(item) = item_name(line) {
            if !pending.is_empty() {
                items.push((item, std::mem::take(&mut pending)));
            }
        }
    }
    items
}

/// Items with the key-value pairs of their `SULNOR_ANNOTATE` doc strings, in
/// order.
fn strings_recorded(expanded: &str) -> HashMap<String, Vec<(String, String)>> {
    let mut items = HashMap::new();
    let mut pending = Vec::new();
    for line in expanded.lines().map(str::trim) {
        if let Some(literal) = line
            .strip_prefix("#[doc = ")
            .and_then(|l| l.strip_suffix(']'))
        {
            let text = unescape(literal);
            if let Some(annotation) = text.strip_prefix(PREFIX) {
                let (key, value) = annotation.split_once('=').unwrap_or((annotation, ""));
                pending.push((key.to_string(), value.to_string()));
            }
        } else if line.starts_with("#[") {
            continue;
        } else if let Some(item) = item_name(line) {
            if !pending.is_empty() {
                items.insert(item, std::mem::take(&mut pending));
            }
        }
    }
    items
}

/// "struct Name" for a line that begins an item.
fn item_name(line: &str) -> Option<String> {
    let mut words = line.split(|c: char| !(c.is_alphanumeric() || c == '_'));
    while let Some(word) = words.next() {
        if ITEM_KINDS.contains(&word) {
            let name = words.find(|w| !w.is_empty())?;
            return Some(format!("{} {}", word, name));
        }
        if !matches!(word, "" | "pub" | "crate" | "unsafe" | "extern" | "async") {
            return None;
        }
    }
    None
}

/// The value of a plain string literal as the compiler prints it.
fn unescape(literal: &str) -> String {
    let inner = literal
        .strip_prefix('"')
        .and_then(|l| l.strip_suffix('"'))
        .unwrap_or(literal);
    let mut out = String::new();
    let mut chars = inner.chars();
    while let Some(c) = chars.next() {
        if c != '\\' {
            out.push(c);
            continue;
        }
        match chars.next() {
            Some('n') => out.push('\n'),
            Some('r') => out.push('\r'),
            Some('t') => out.push('\t'),
            Some('0') => out.push('\0'),
            Some('u') => {
                let digits: String = chars.by_ref().skip(1).take_while(|c| *c != '}').collect();
                let code = u32::from_str_radix(&digits.replace('_', ""), 16).ok();
                out.push(code.and_then(char::from_u32).unwrap_or('\u{fffd}'));
            }
            Some('x') => {
                let digits: String = chars.by_ref().take(2).collect();
                let code = u32::from_str_radix(&digits, 16).ok();
                out.push(code.and_then(char::from_u32).unwrap_or('\u{fffd}'));
            }
            Some(other) => out.push(other),
            None => {}
        }
    }
    out
}
