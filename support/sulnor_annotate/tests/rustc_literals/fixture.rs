// Compiles without errors when the C++ string-literal writer writes every probe text as this rustc does.
sulnor_literal_probe::compare_written_forms!();
