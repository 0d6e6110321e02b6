//! Annotations written wrong: each line shows what the compiler reports.

#[sulnor_annotate::cpp_layout_equivalent(cpp_typ = "::std::string", include_path = "<string>")]
pub struct Misspelt;

#[sulnor_annotate::cpp_name(Create)]
pub fn unquoted() {}

#[sulnor_annotate::cpp_enum(kind = "enum_class")]
pub struct BadKind(i32);

#[sulnor_annotate::must_bind(always)]
pub fn marker_with_argument() {}
