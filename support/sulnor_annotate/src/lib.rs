//! Sulnor annotations for Rust APIs.
//!
//! Sulnor generates C++ bindings for Rust code. These attributes steer it:
//! each checks its arguments and puts `#[doc = "SULNOR_ANNOTATE: key=value"]`
//! attributes in front of the unchanged item, which Sulnor later reads from
//! the compiled crate. Wrong arguments are reported as compile errors at the
//! offending token, and the item is still compiled.
//!
//! ```
//! #[sulnor_annotate::cpp_name("Create")]
//! pub fn new() -> i32 {
//!     4
//! }
//! ```
//!
//! The item then carries the documentation string
//! `SULNOR_ANNOTATE: cpp_name=Create`.

mod host;

use host::Entry;
use proc_macro::TokenStream;

/// Marks a Rust type as having a layout equivalent to a particular pre-defined
/// C++ type. Sulnor then generates no C++ type for the Rust type and binds it
/// directly to the C++ type.
///
/// Arguments, each a string, each required:
/// - `cpp_type`: the fully-qualified name of the C++ type to which the Rust
///   type is equivalent.
/// - `include_path`: the path to the header file that defines the C++ type;
///   may be given more than once.
///
/// ```
/// #[sulnor_annotate::cpp_layout_equivalent(cpp_type = "::std::string", include_path = "<string>")]
/// pub struct CppString {
///     _storage: [u8; 32],
/// }
/// ```
///
/// The struct then carries `SULNOR_ANNOTATE: cpp_type=::std::string` and
/// `SULNOR_ANNOTATE: include_path=<string>`.
#[proc_macro_attribute]
pub fn cpp_layout_equivalent(arguments: TokenStream, item: TokenStream) -> TokenStream {
    host::expand(Entry::CppLayoutEquivalent, arguments, item)
}

/// Marks a Rust type alias as a specialization of a generic type for C++.
///
/// Arguments, each a string, each required:
/// - `cpp_type`: the fully-qualified name of the C++ type for this
///   specialization.
/// - `include_path`: the path to the header file that defines the C++ type;
///   may be given more than once.
///
/// ```
/// pub struct Vector<T>(Vec<T>);
///
/// #[sulnor_annotate::cpp_specialization(cpp_type = "::std::vector<int>", include_path = "<vector>")]
/// pub type IntVector = Vector<i32>;
/// ```
///
/// The alias then carries the two pairs as annotation strings, followed by
/// `SULNOR_ANNOTATE: specializes_cpp_type=`.
#[proc_macro_attribute]
pub fn cpp_specialization(arguments: TokenStream, item: TokenStream) -> TokenStream {
    host::expand(Entry::CppSpecialization, arguments, item)
}

/// Marks a Rust type as being by-value convertible to a particular pre-defined
/// C++ type. As with [`macro@cpp_layout_equivalent`], Sulnor generates no C++
/// type for it and binds it directly to the C++ type.
///
/// Arguments, each a string, each required:
/// - `cpp_type`: the fully-qualified name of the C++ type to which the Rust
///   type is convertible.
/// - `include_path`: the path to the header file that defines the C++ type;
///   may be given more than once.
/// - `cpp_to_rust_converter`: the name of the `extern "C"` C++ to Rust
///   converter function.
/// - `rust_to_cpp_converter`: the name of the `extern "C"` Rust to C++
///   converter function.
///
/// Both converters must be `extern "C"` functions that take two untyped
/// pointers, the first for the input and the second for the output.
///
/// ```
/// #[sulnor_annotate::cpp_convertible(
///     cpp_type = "::std::string",
///     include_path = "<string>",
///     cpp_to_rust_converter = "cpp_string_to_rust",
///     rust_to_cpp_converter = "rust_string_to_cpp",
/// )]
/// pub struct RustString(String);
/// ```
#[proc_macro_attribute]
pub fn cpp_convertible(arguments: TokenStream, item: TokenStream) -> TokenStream {
    host::expand(Entry::CppConvertible, arguments, item)
}

/// Composable bridging.
///
/// Arguments, each a string, each required: `cpp_type`, `bridge_abi_cpp`,
/// `bridge_abi_rust`.
///
/// ```
/// #[sulnor_annotate::cpp_bridge(
///     cpp_type = "::std::optional<int>",
///     bridge_abi_cpp = "OptionalAbi",
///     bridge_abi_rust = "OptionalAbi",
/// )]
/// pub struct OptionalInt(Option<i32>);
/// ```
#[proc_macro_attribute]
pub fn cpp_bridge(arguments: TokenStream, item: TokenStream) -> TokenStream {
    host::expand(Entry::CppBridge, arguments, item)
}

/// Marks a Rust item as having a different name when used from C++.
///
/// For Rust functions and types whose names C++ cannot use, such as a
/// function named `new`. The argument is one string literal, the C++ name.
///
/// ```
/// #[sulnor_annotate::cpp_name("Create")]
/// pub fn new() -> i32 {
///     4
/// }
/// ```
///
/// The function then carries `SULNOR_ANNOTATE: cpp_name=Create`.
#[proc_macro_attribute]
pub fn cpp_name(arguments: TokenStream, item: TokenStream) -> TokenStream {
    host::expand(Entry::CppName, arguments, item)
}

/// Marks a Rust struct to be translated into a C++ enum or enum class.
///
/// It accepts a single string `kind` argument, which must be either `enum` or
/// `enum class`. Structs with this annotation must be repr-transparent structs
/// with a single primitive field, and they cannot have methods, since the
/// translated C++ enum cannot have methods.
///
/// ```
/// #[sulnor_annotate::cpp_enum(kind = "enum class")]
/// #[repr(transparent)]
/// pub struct MyEnum(i32);
///
/// impl MyEnum {
///     pub const VARIANT_0: MyEnum = MyEnum(0);
///     pub const VARIANT_1: MyEnum = MyEnum(1);
/// }
/// ```
///
/// Sulnor then generates approximately
/// `enum class MyEnum : std::int32_t { VARIANT_0 = 0, VARIANT_1 = 1 };`.
#[proc_macro_attribute]
pub fn cpp_enum(arguments: TokenStream, item: TokenStream) -> TokenStream {
    host::expand(Entry::CppEnum, arguments, item)
}

/// Requires that the item receives C++ bindings: Sulnor fails when it cannot
/// bind the item, instead of leaving it out. For functions and types; takes
/// no arguments.
///
/// ```
/// #[sulnor_annotate::must_bind]
/// pub fn answer() -> i32 {
///     42
/// }
/// ```
#[proc_macro_attribute]
pub fn must_bind(arguments: TokenStream, item: TokenStream) -> TokenStream {
    host::expand(Entry::MustBind, arguments, item)
}

/// Marks a Rust type as corresponding to a C++ type declared thread-safe with
/// `SULNOR_THREAD_SAFE`. Functions that take or return shared references to
/// such a type are exported to C++ with non-const references. Takes no
/// arguments.
///
/// ```
/// #[sulnor_annotate::cpp_thread_safe]
/// pub struct Counter(std::sync::atomic::AtomicU64);
/// ```
#[proc_macro_attribute]
pub fn cpp_thread_safe(arguments: TokenStream, item: TokenStream) -> TokenStream {
    host::expand(Entry::CppThreadSafe, arguments, item)
}

/// Sulnor produces no C++ bindings for the item. Takes no arguments.
///
/// ```
/// #[sulnor_annotate::do_not_bind]
/// pub fn rust_only() {}
/// ```
#[proc_macro_attribute]
pub fn do_not_bind(arguments: TokenStream, item: TokenStream) -> TokenStream {
    host::expand(Entry::DoNotBind, arguments, item)
}
