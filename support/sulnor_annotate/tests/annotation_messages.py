"""The texts the annotations emit, for the generators of the whole-compilation
benchmark (bench/generate.py) and of the load test (tests/load/generate.py)."""

# Starts every documentation string an annotation adds.
PREFIX = "SULNOR_ANNOTATE: "


def doc_string(key, value):
    """The documentation string of one key and its value."""
    return f"{PREFIX}{key}={value}"


def unexpected_key(key):
    return f"Unexpected key `{key}` provided to `sulnor_annotate`"


def duplicate_key(key):
    return f"Duplicate key `{key}` provided to `sulnor_annotate`"


def missing_key(key):
    return f"Expected key `{key}` not provided to `sulnor_annotate`"


def marker_with_arguments(name):
    return f"The `{name}` annotation does not accept any arguments."


def invalid_kind(value):
    return (f"Invalid `kind` value `{value}` for `cpp_enum` annotation. "
            'Expected "enum" or "enum class".')
