//! Benchmark floor: the nine annotations, each returning the item unchanged.

use proc_macro::TokenStream;

macro_rules! floor_attributes {
    ($($name:ident),* $(,)?) => {
        $(
            #[proc_macro_attribute]
            pub fn $name(_arguments: TokenStream, item: TokenStream) -> TokenStream {
                item
            }
        )*
    };
}

floor_attributes!(
    cpp_layout_equivalent,
    cpp_specialization,
    cpp_convertible,
    cpp_bridge,
    cpp_name,
    cpp_enum,
    must_bind,
    cpp_thread_safe,
    do_not_bind,
);
