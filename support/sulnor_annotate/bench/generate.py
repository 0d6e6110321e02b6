#!/usr/bin/env python3
"""Writes the Rust sources that the whole-compilation benchmark compiles.

Scenarios:
  many         N items, each with one annotation, cycling through all nine
               with valid arguments.
  many-errors  N items, each annotation with one wrong argument, cycling
               through every error class.
  big          one annotated struct with N fields.

Variants:
  annotated    the annotations as a user writes them (compiled against the
               library and against the floor library);
  plain        the same items without annotations;
  expanded     each annotation replaced by what it must produce, written by
               hand: its doc attributes, or for many-errors its
               `::core::compile_error!` invocations.

Usage: generate.py SCENARIO VARIANT N  (the source goes to standard output)
"""

import sys
from pathlib import Path

# The message helpers are shared with the load test's generator; no bytecode
# folder is left in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests"))
from annotation_messages import (  # noqa: E402
    doc_string, duplicate_key, invalid_kind, marker_with_arguments, missing_key, unexpected_key)

SCENARIOS = ("many", "many-errors", "big")
VARIANTS = ("annotated", "plain", "expanded")

PRELUDE = "pub struct Vector<T>(pub Vec<T>);\n\n"


def _struct(i):
    return f"pub struct T{i} {{\n    _storage: [u8; 32],\n}}\n"


def _tuple_struct(i):
    return f"pub struct T{i}(pub i32);\n"


def _alias(i):
    return f"pub type T{i} = Vector<i32>;\n"


def _function(i):
    return f"pub fn f{i}() -> i32 {{\n    {i}\n}}\n"


def _enum_struct(i):
    return f"#[repr(transparent)]\npub struct T{i}(i32);\n"


def _pairs(pairs):
    return ", ".join(f'{key} = "{value}"' for key, value in pairs)


def _valid_case(i):
    """(annotation, arguments or None, item, [(key, value)] it must emit)."""
    kind = i % 9
    cpp_type = f"::bench::Type{i}"
    include = f"bench/type{i}.h"
    if kind == 0:
        pairs = [("cpp_type", cpp_type), ("include_path", include)]
        return "cpp_layout_equivalent", _pairs(pairs), _struct(i), pairs
    if kind == 1:
        pairs = [("cpp_type", f"::std::vector<Type{i}>"), ("include_path", "<vector>")]
        docs = pairs + [("specializes_cpp_type", "")]
        return "cpp_specialization", _pairs(pairs), _alias(i), docs
    if kind == 2:
        pairs = [
            ("cpp_type", cpp_type),
            ("include_path", include),
            ("cpp_to_rust_converter", f"type{i}_to_rust"),
            ("rust_to_cpp_converter", f"rust_to_type{i}"),
        ]
        return "cpp_convertible", _pairs(pairs), _tuple_struct(i), pairs
    if kind == 3:
        pairs = [
            ("cpp_type", f"::std::optional<Type{i}>"),
            ("bridge_abi_cpp", f"OptionalAbi{i}"),
            ("bridge_abi_rust", f"OptionalAbi{i}"),
        ]
        return "cpp_bridge", _pairs(pairs), _tuple_struct(i), pairs
    if kind == 4:
        return "cpp_name", f'"Create{i}"', _function(i), [("cpp_name", f"Create{i}")]
    if kind == 5:
        value = "enum class" if i % 2 else "enum"
        return "cpp_enum", f'kind = "{value}"', _enum_struct(i), [("cpp_enum", value)]
    name = ("must_bind", "cpp_thread_safe", "do_not_bind")[kind - 6]
    item = _struct(i) if name == "cpp_thread_safe" else _function(i)
    return name, None, item, [(name, "")]


# Two wrong uses of each annotation, together every error class: each is
# (annotation, arguments, item maker, messages the library reports).
ERROR_CASES = (
    ("cpp_layout_equivalent", 'cpp_tipe = "::bench::Type", include_path = "bench/type.h"',
     _struct, [unexpected_key("cpp_tipe"), missing_key("cpp_type")]),
    ("cpp_layout_equivalent", '"::bench::Type", include_path = "bench/type.h"',
     _struct, ["expected identifier"]),
    ("cpp_specialization", 'cpp_type = "::a", cpp_type = "::b", include_path = "<vector>"',
     _alias, [duplicate_key("cpp_type")]),
    ("cpp_specialization", 'cpp_type = "::std::vector<int>" include_path = "<vector>"',
     _alias, ["expected `,`"]),
    ("cpp_convertible",
     'cpp_type = "::bench::Type", include_path = "bench/type.h", '
     'cpp_to_rust_converter = "type_to_rust"',
     _tuple_struct, [missing_key("rust_to_cpp_converter")]),
    ("cpp_convertible",
     'cpp_type = ::bench::Type, include_path = "bench/type.h", '
     'cpp_to_rust_converter = "type_to_rust", rust_to_cpp_converter = "rust_to_type"',
     _tuple_struct, ["expected string literal"]),
    ("cpp_bridge", 'cpp_type: "::bench::Type", bridge_abi_cpp = "Abi", bridge_abi_rust = "Abi"',
     _tuple_struct, ["expected `=`"]),
    ("cpp_bridge", 'type = "::bench::Type", bridge_abi_cpp = "Abi", bridge_abi_rust = "Abi"',
     _tuple_struct, ["expected identifier, found keyword `type`"]),
    ("cpp_name", "Create", _function, ["expected string literal"]),
    ("cpp_name", '"Create", "Make"', _function, ["unexpected token"]),
    ("cpp_enum", 'kind = "union"', _enum_struct,
     [invalid_kind("union")]),
    ("cpp_enum", "kind =", _enum_struct, ["unexpected end of input, expected string literal"]),
    ("must_bind", "true", _function, [marker_with_arguments("must_bind")]),
    ("must_bind", "x, y", _function, [marker_with_arguments("must_bind")]),
    ("cpp_thread_safe", "yes", _struct, [marker_with_arguments("cpp_thread_safe")]),
    ("cpp_thread_safe", '"always"', _struct, [marker_with_arguments("cpp_thread_safe")]),
    ("do_not_bind", "()", _function, [marker_with_arguments("do_not_bind")]),
    ("do_not_bind", 'b"x"', _function, [marker_with_arguments("do_not_bind")]),
)


def _attribute(name, arguments):
    if arguments is None:
        return f"#[sulnor_annotate::{name}]\n"
    return f"#[sulnor_annotate::{name}({arguments})]\n"


def _rust_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def _doc(key, value):
    return f"#[doc = {_rust_string(doc_string(key, value))}]\n"


def _compile_error(message):
    return f"::core::compile_error! {{ {_rust_string(message)} }}\n"


def _many(variant, n):
    out = [PRELUDE]
    for i in range(n):
        name, arguments, item, docs = _valid_case(i)
        if variant == "annotated":
            out.append(_attribute(name, arguments))
        elif variant == "expanded":
            out.extend(_doc(key, value) for key, value in docs)
        out.append(item)
    return "".join(out)


def _many_errors(variant, n):
    out = [PRELUDE]
    for i in range(n):
        name, arguments, make_item, messages = ERROR_CASES[i % len(ERROR_CASES)]
        if variant == "annotated":
            out.append(_attribute(name, arguments))
        elif variant == "expanded":
            out.extend(_compile_error(message) for message in messages)
        out.append(make_item(i))
    return "".join(out)


def _big(variant, n):
    pairs = [("cpp_type", "::bench::Big"), ("include_path", "bench/big.h")]
    out = []
    if variant == "annotated":
        out.append(_attribute("cpp_layout_equivalent", _pairs(pairs)))
    elif variant == "expanded":
        out.extend(_doc(key, value) for key, value in pairs)
    out.append("pub struct Big {\n")
    out.extend(f"    pub f{k}: u8,\n" for k in range(n))
    out.append("}\n")
    return "".join(out)


def generate(scenario, variant, n):
    """The source of `scenario` in `variant` with `n` items (fields for big)."""
    if variant not in VARIANTS:
        raise ValueError(f"unknown variant {variant}")
    makers = {"many": _many, "many-errors": _many_errors, "big": _big}
    if scenario not in makers:
        raise ValueError(f"unknown scenario {scenario}")
    return makers[scenario](variant, n)


def main(argv):
    if len(argv) != 4:
        sys.stderr.write(__doc__)
        return 2
    sys.stdout.write(generate(argv[1], argv[2], int(argv[3])))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
