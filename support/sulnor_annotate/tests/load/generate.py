"""Generates a crate with many annotation uses, valid and invalid mixed, and
what the compiler must report for it.

Each use comes from a case of CASES: an annotation, its arguments as source
text with some tokens marked, and either the documentation strings the item
ends up with or the compile errors, each with its message and the marked
token it is reported at ("call site" is the whole `#[...]`). Every item gets
a distinct name and is used by a function at the end of the crate, so that a
crate of valid uses only type-checks only when every item is there. Byte
offsets are computed while the source is written, so the expected spans are
exact.
"""

import os
import sys
from dataclasses import dataclass, field

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from annotation_messages import (  # noqa: E402
    PREFIX as P, duplicate_key, invalid_kind, marker_with_arguments, missing_key, unexpected_key)


@dataclass
class Mark:
    """A token of the arguments that an error points at."""
    name: str
    text: str


CALL_SITE = "call site"


@dataclass
class Case:
    attribute: str
    arguments: list  # of str and Mark; None: no parentheses at all
    docs: list = field(default_factory=list)
    errors: list = field(default_factory=list)  # of (message, mark name)


# `{i}` in any text is replaced by the index of the use.
CASES = [
    # Valid uses of every annotation.
    Case("cpp_layout_equivalent", ['cpp_type = "::ns::T{i}", include_path = "<t{i}.h>"'],
         docs=[P + "cpp_type=::ns::T{i}", P + "include_path=<t{i}.h>"]),
    Case("cpp_specialization",
         ['cpp_type = "::std::vector<int{i}>", include_path = "<vector>", include_path = "<v{i}>",'],
         docs=[P + "cpp_type=::std::vector<int{i}>", P + "include_path=<vector>",
               P + "include_path=<v{i}>", P + "specializes_cpp_type="]),
    Case("cpp_convertible",
         ['rust_to_cpp_converter = "to_cpp{i}", cpp_type = "C{i}", include_path = "c.h", '
          'cpp_to_rust_converter = "to_rust{i}"'],
         docs=[P + "rust_to_cpp_converter=to_cpp{i}", P + "cpp_type=C{i}", P + "include_path=c.h",
               P + "cpp_to_rust_converter=to_rust{i}"]),
    Case("cpp_bridge",
         ['cpp_type = r#"B"{i}"#, bridge_abi_cpp = "A{i}", bridge_abi_rust = "R{i}"'],
         docs=[P + 'cpp_type=B"{i}', P + "bridge_abi_cpp=A{i}", P + "bridge_abi_rust=R{i}"]),
    Case("cpp_name", ['"Create{i}"'], docs=[P + "cpp_name=Create{i}"]),
    Case("cpp_name", ['"tab\\t quote\\" backslash\\\\ \\u{e9}\\u{1F600} = {i}"'],
         docs=[P + "cpp_name=tab\t quote\" backslash\\ \u00e9\U0001F600 = {i}"]),
    Case("cpp_name", ['"line \\\n        continued {i}"'], docs=[P + "cpp_name=line continued {i}"]),
    Case("cpp_name", ['"\u540d\u524d{i}\u00a0"'], docs=[P + "cpp_name=\u540d\u524d{i}\u00a0"]),
    Case("cpp_enum", ['kind = "enum"'], docs=[P + "cpp_enum=enum"]),
    Case("cpp_enum", ['kind = "enum class",'], docs=[P + "cpp_enum=enum class"]),
    Case("must_bind", None, docs=[P + "must_bind="]),
    Case("cpp_thread_safe", None, docs=[P + "cpp_thread_safe="]),
    Case("do_not_bind", None, docs=[P + "do_not_bind="]),
    # Key errors: at the key, and at the call site for what is missing.
    Case("cpp_layout_equivalent", [Mark("key", "cpp_typ"), ' = "x{i}", include_path = "<a>"'],
         errors=[(unexpected_key("cpp_typ"), "key"), (missing_key("cpp_type"), CALL_SITE)]),
    Case("cpp_bridge",
         ['cpp_type = "a", ', Mark("again", "cpp_type"),
          ' = "b{i}", bridge_abi_cpp = "c", bridge_abi_rust = "d"'],
         errors=[(duplicate_key("cpp_type"), "again")]),
    Case("cpp_enum", [Mark("key", "cl\u00e9"), ' = "enum"'],
         errors=[(unexpected_key("cl\u00e9"), "key"), (missing_key("kind"), CALL_SITE)]),
    Case("cpp_layout_equivalent", [""],
         errors=[(missing_key("cpp_type"), CALL_SITE), (missing_key("include_path"), CALL_SITE)]),
    Case("cpp_convertible", None,
         errors=[(missing_key(k), CALL_SITE) for k in
                 ("cpp_type", "include_path", "cpp_to_rust_converter", "rust_to_cpp_converter")]),
    # Syntax errors: at the offending token.
    Case("cpp_convertible", ["cpp_type ", Mark("value", '"T{i}"')],
         errors=[("expected `=`", "value")]),
    Case("cpp_enum", [Mark("word", "type"), ' = "enum"'],
         errors=[("expected identifier, found keyword `type`", "word")]),
    Case("cpp_name", [Mark("name", "Create{i}")], errors=[("expected string literal", "name")]),
    Case("cpp_name", None,
         errors=[("unexpected end of input, expected string literal", CALL_SITE)]),
    Case("cpp_name", ['"a{i}"', Mark("comma", ","), ' "b"'], errors=[("unexpected token", "comma")]),
    Case("cpp_name", [Mark("bytes", 'b"x{i}"')], errors=[("expected string literal", "bytes")]),
    Case("cpp_layout_equivalent", ["cpp_type = ", Mark("number", "1{i}"), ', include_path = "x"'],
         errors=[("expected string literal", "number")]),
    Case("cpp_bridge", ['cpp_type = "T{i}",', Mark("second", ","), " "],
         errors=[("expected identifier", "second")]),
    Case("cpp_layout_equivalent", ['cpp_type = "a{i}"', Mark("semicolon", ";"), ' include_path = "b"'],
         errors=[("expected `,`", "semicolon")]),
    # Apart, not `==`: rustc 1.63 gives the second `=` of `==` the span of both.
    Case("cpp_bridge", ["cpp_type = ", Mark("second", "="), ' "x{i}"'],
         errors=[("expected string literal", "second")]),
    Case("cpp_enum", ["kind = ", Mark("value", '"union{i}"')],
         errors=[(invalid_kind("union{i}"), "value")]),
    # Marker annotations with arguments: at the first argument tree.
    Case("must_bind", [Mark("first", "x{i}")], errors=[(marker_with_arguments("must_bind"), "first")]),
    Case("do_not_bind", [Mark("group", "(a b)"), " c{i}"],
         errors=[(marker_with_arguments("do_not_bind"), "group")]),
    Case("cpp_thread_safe", [Mark("literal", '"s{i}"')],
         errors=[(marker_with_arguments("cpp_thread_safe"), "literal")]),
]

# Item forms, with the expression or statement that uses each.
ITEMS = [
    ("pub struct Item{i};", "let _ = Item{i};"),
    ("pub enum Item{i} {{ A }}", "let _ = Item{i}::A;"),
    ("pub type Item{i} = u8;", "let _: Item{i} = 0;"),
    ("pub fn Item{i}() -> u32 {{ {i} }}", "let _ = Item{i}();"),
]


@dataclass
class Expected:
    item: str
    docs: list
    errors: list  # of (message, byte_start, byte_end)


def generate(count, cases=CASES):
    """The source of a crate with `count` annotation uses, taken from `cases`
    in turn, and per use what the compiler must make of it."""
    out = bytearray(b"#![allow(non_snake_case, dead_code)]\n")
    expected = []
    uses = []
    for i in range(count):
        case = cases[i % len(cases)]
        item, use = ITEMS[(i // len(cases)) % len(ITEMS)]

        def fill(text):
            return text.replace("{i}", str(i))

        start = len(out)
        marks = {}
        out += f"#[sulnor_annotate::{case.attribute}".encode()
        if case.arguments is not None:
            out += b"("
            for segment in case.arguments:
                text = fill(segment.text if isinstance(segment, Mark) else segment).encode()
                if isinstance(segment, Mark):
                    marks[segment.name] = (len(out), len(out) + len(text))
                out += text
            out += b")"
        out += b"]"
        marks[CALL_SITE] = (start, len(out))
        out += b"\n" + fill(item.format(i=i)).encode() + b"\n"
        uses.append(use.format(i=i))
        expected.append(Expected(
            item=f"Item{i}",
            docs=[fill(d) for d in case.docs],
            errors=[(fill(message), *marks[mark]) for message, mark in case.errors]))
    out += b"pub fn uses() {\n"
    for use in uses:
        out += b"    " + use.encode() + b"\n"
    out += b"}\n"
    return bytes(out), expected
