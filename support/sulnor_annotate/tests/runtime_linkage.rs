//! The C++ runtime is linked into the library itself: loading it into the
//! compiler loads no libstdc++.so, expects none of its symbols from a library
//! the compiler happens to have loaded, and exports none of its own.
#![cfg(target_os = "linux")]

mod support;

#[test]
fn the_cpp_runtime_is_inside_the_library() {
    support::linkage::assert_cpp_runtime_inside(&support::library());
}
