//! A small Rust API annotated for Sulnor, the C++ bindings generator.

#[cfg(feature = "mistakes")]
mod mistakes;

/// A Rust type with exactly the layout of `std::string`.
#[sulnor_annotate::cpp_layout_equivalent(cpp_type = "::std::string", include_path = "<string>")]
#[repr(C)]
pub struct CppString {
    _storage: [u8; 32],
}

pub struct Vector<T>(pub Vec<T>);

/// `Vector<i32>` as C++ spells it.
#[sulnor_annotate::cpp_specialization(cpp_type = "::std::vector<int>", include_path = "<vector>")]
pub type IntVector = Vector<i32>;

/// Converted by value to and from `std::string`.
#[sulnor_annotate::cpp_convertible(
    cpp_type = "::std::string",
    include_path = "<string>",
    cpp_to_rust_converter = "cpp_string_to_rust",
    rust_to_cpp_converter = "rust_string_to_cpp"
)]
pub struct RustString(pub String);

#[sulnor_annotate::cpp_bridge(
    cpp_type = "::std::optional<int>",
    bridge_abi_cpp = "OptionalIntAbi",
    bridge_abi_rust = "OptionalIntAbi"
)]
pub struct OptionalInt(pub Option<i32>);

pub struct Widget;

impl Widget {
    /// `new` is no name for a C++ function.
    #[sulnor_annotate::cpp_name("Create")]
    pub fn new() -> Widget {
        Widget
    }
}

#[sulnor_annotate::cpp_enum(kind = "enum class")]
#[repr(transparent)]
pub struct Color(i32);

impl Color {
    pub const RED: Color = Color(0);
    pub const GREEN: Color = Color(1);
}

#[sulnor_annotate::must_bind]
pub fn answer() -> i32 {
    42
}

#[sulnor_annotate::cpp_thread_safe]
pub struct Counter(pub std::sync::atomic::AtomicU64);

#[sulnor_annotate::do_not_bind]
pub fn rust_only() {}
