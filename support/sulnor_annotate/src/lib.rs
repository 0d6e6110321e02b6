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
//!
//! # What the build needs
//!
//! The attributes run C++20 code that the build script compiles with the
//! system's C++ compiler and links into this library. The crate depends on
//! no other crate, so cargo resolves nothing for it: Rust 1.63 or newer
//! builds it, in a fresh dependent too. Besides Rust, it needs one of:
//!
//! - g++ 11 or newer;
//! - clang++ 13 or newer with libstdc++;
//! - clang++ with libc++ 13 or newer: `CXX="clang++ -stdlib=libc++"`
//!   (Debian: `apt-get install libc++-dev libc++abi-dev`).
//!
//! The macros run inside the compiler, so the C++ is always built for the
//! host, also in a cross build (`--target`). By host:
//!
//! | Host | The C++ core | The C++ runtime |
//! |---|---|---|
//! | Linux, libstdc++ | compiled by the build script | `libstdc++.a` linked in, its symbols kept local; a compiler without it (Fedora and its relatives without `libstdc++-static`) links the shared `libstdc++.so` instead, with a warning |
//! | Linux, libc++ | compiled by the build script | `libc++.a` linked in with libc++abi: the one inside it (Debian's), else `libc++abi.a` beside it or where the compiler finds one; without them the shared `libc++.so`, with a warning |
//! | Windows with MinGW-w64 (`x86_64-pc-windows-gnu`: MSYS2, rustup's `-gnu` toolchains) | compiled by the build script with MinGW-w64's g++ | `libstdc++.a` and, with the posix thread model, `libwinpthread.a`, linked in: the DLL imports no C++ runtime DLL and exports no C++ symbol |
//! | Windows with MSVC (`x86_64-pc-windows-msvc`, rustup's default there) | prebuilt with CMake, named by `SULNOR_ANNOTATE_CORE_LIB_DIR` (below); without it the build stops with one line that says so | the one MSVC's objects name themselves |
//! | macOS | compiled by the build script with Apple's clang | the system's shared libc++ |
//! | the other Unix hosts | compiled by the build script | the shared library of the standard library the compiler uses |
//!
//! Linux is tested on x86-64 Debian 12 with every compiler above. Windows
//! with MinGW-w64 is tested on Linux: the core's unit tests cross-compiled
//! with Debian's MinGW-w64 g++ 12 and run under wine, and the build script
//! run as cargo runs it for an `x86_64-pc-windows-gnu` host, then the
//! proc-macro DLL linked by Debian's rustc 1.63 for that target from the
//! lines the script printed, and read with `objdump -p`. Windows with MSVC
//! is tested by running the build script for that host: it links a prebuilt
//! core and runs no compiler, and the CMake recipe below is the repository's
//! own; no MSVC compiler ran. macOS is untried: its path was read, not
//! run, against Apple's toolchain. There the build compiles with `c++`,
//! Apple's clang, with the same flags as on Linux (clang takes each of
//! them, as the tests with Debian's clang++ show), packs the objects with
//! `ar crs`, links libc++ as the system's shared library (`-l c++`, what the
//! probe finds clang compiling against) and passes none of the GNU
//! linker's flags, which Apple's linker does not read.
//!
//! The build reads the variables that crates with C or C++ parts read, each
//! once, and runs again when one of them changes (all but `RUSTC_WRAPPER`,
//! which changes nothing the build makes):
//!
//! | Variable | What it does |
//! |---|---|
//! | `CXX_<host triple>`, `CXX_<host triple with underscores>`, `HOST_CXX`, `CXX` | the first of these that is set names the compiler, else `c++`; a value with a launcher, such as `ccache g++`, is split into the program and its arguments, unless it is the path of a file, spaces and all. In a cross build, a `CXX` meant for the target needs one of the first three beside it, such as `CXX_x86_64_unknown_linux_gnu` (a shell's `export` takes no name with `-`) |
//! | `CXXFLAGS` in the same four spellings (`CXXFLAGS_<host triple>`, …, `HOST_CXXFLAGS`, `CXXFLAGS`) | the first that is set, split at white space (newer releases of the `cc` crate join all four; here the first wins, so that a `HOST_CXXFLAGS` keeps a target's plain `CXXFLAGS` out of the host's compile); these flags come before the ones the core needs (`-std=c++20`, `-O1`, `-g0`, `-fPIC`, `-fvisibility=hidden`, `-fvisibility-inlines-hidden`, `-fno-lto`), so no `CXXFLAGS` changes those, while a `-D`, `-I` or `--sysroot` still reaches the core. Flags that instrument code for a runtime the compiler's process lacks (`-fsanitize=…` but UndefinedBehaviorSanitizer in trap mode, `--coverage`, `-fprofile-…`) are refused before anything is compiled: meant for the target, they go in `CXXFLAGS_<target>`, or `HOST_CXXFLAGS` gives the host its own (set and empty for none) |
//! | `CC_SHELL_ESCAPED_FLAGS` | set (to anything but empty, `0`, `no` or `false`), `CXXFLAGS` is split as a shell splits words, so `'-DNAME=a b'` is one flag |
//! | `AR` in the same four spellings | the archiver, else `ar` |
//! | `CXXSTDLIB` in the same four spellings | the C++ runtime linked in: `stdc++` (libstdc++) or `c++` (libc++ with libc++abi), statically where the compiler has the archives; `dylib=stdc++` or `dylib=c++` for the shared library; empty for none (link one yourself); any other name that library. Unset: the library the compiler compiles against (libc++ when `CXX` or `CXXFLAGS` say `-stdlib=libc++` or the compiler uses it by default, else libstdc++); one that disagrees with it is refused before anything is compiled |
//! | `CRATE_CC_NO_DEFAULTS` | set (as above), drops the build's defaults (`-ffunction-sections -fdata-sections`, and the warnings `-Wall -Wextra -Wno-missing-field-initializers`, which are left out anyway when `CXXFLAGS` is set); the flags the core needs stay |
//! | `RUSTC_WRAPPER` | when it is `sccache`, `cachepot` or `buildcache`, the C++ compiler runs behind it too, unless `CXX` already starts with a launcher |
//! | `CC_FORCE_DISABLE` | set (as above), no compiler runs: the build stops with one line, unless `SULNOR_ANNOTATE_CORE_LIB_DIR` names a prebuilt core |
//! | `SULNOR_ANNOTATE_CORE_LIB_DIR` | the absolute path of the folder that holds a prebuilt core, `libsulnor_annotate_core.a` (`sulnor_annotate_core.lib` on MSVC): it is linked and nothing is compiled |
//!
//! A prebuilt core is for MSVC and for build systems that compile all C++
//! themselves (Bazel, Buck2, GN, Meson). The crate's own CMake build (3.20
//! or newer) makes it from the crate's sources, the folder holding its
//! `Cargo.toml` (for a dependency from the registry, below
//! `$CARGO_HOME/registry/src`); the second command names the configuration
//! for generators that build several, such as Visual Studio's:
//!
//! ```text
//! cmake -S path/to/sulnor_annotate -B core -DSULNOR_CORE_ONLY=ON
//! cmake --build core --config Release
//! ```
//!
//! Then build your crate with `SULNOR_ANNOTATE_CORE_LIB_DIR` set to the
//! absolute path of `core/lib`, which holds the archive.
//!
//! It is compiled as the build script would compile it (C++20, optimised,
//! position-independent, hidden symbols, machine code) and carries the
//! crate's version, the C++ runtime it was compiled against and the machine
//! it was compiled for: an archive that is missing, is not a core, is the
//! core of another release or is one for another machine is refused in one
//! line, as is a relative path, and the runtime linked is the one the core
//! was compiled against. The variable and the archive are watched. The C++
//! runtime is found as above, with the compiler that `CXX` names (asked
//! only where it keeps its runtime's archives, never to compile); under
//! `CC_FORCE_DISABLE` no compiler is asked, and the linker's own search path
//! has to find the static runtime.
//!
//! On Linux the library is linked with `-z defs`, so a symbol left
//! undefined fails its own build, naming the symbol, instead of leaving a
//! dependent with "can't find crate". Every command the build runs is shown
//! first (`running: …`, which cargo prints on failure and with `-vv`), with
//! its messages in English (`LC_ALL=C`) whatever the user's language. A
//! failing step is named in one line, with the variable that chose the
//! tool: a compiler that cannot be found, with the compilers that work; a
//! compiler or archiver that failed, with its command and its own first
//! error line; a compiler without C++20 (as the compiler's own `__cplusplus`
//! and its `<version>` header tell, before anything is compiled), or one
//! that builds for another machine than the host; a value that is not
//! UTF-8. Documentation builds, docs.rs among them, compile the C++ too,
//! since rustdoc runs the macros. What a build costs is measured in the
//! repository's `bench/README.md`.
//!
//! # What Sulnor reads
//!
//! Each documentation string that an attribute adds reads
//! `SULNOR_ANNOTATE: `, a key, `=` and a value; Sulnor reads them from the
//! compiled item:
//!
//! | Attribute | Arguments | Strings on the item |
//! |---|---|---|
//! | [`cpp_layout_equivalent`](macro@cpp_layout_equivalent) | `cpp_type`, `include_path` | one per pair, in the order written |
//! | [`cpp_specialization`](macro@cpp_specialization) | `cpp_type`, `include_path` | one per pair, in the order written, then `specializes_cpp_type=` |
//! | [`cpp_convertible`](macro@cpp_convertible) | `cpp_type`, `include_path`, `cpp_to_rust_converter`, `rust_to_cpp_converter` | one per pair, in the order written |
//! | [`cpp_bridge`](macro@cpp_bridge) | `cpp_type`, `bridge_abi_cpp`, `bridge_abi_rust` | one per pair, in the order written |
//! | [`cpp_name`](macro@cpp_name) | one string literal | `cpp_name=` and the literal's value |
//! | [`cpp_enum`](macro@cpp_enum) | `kind`, `"enum"` or `"enum class"` | `cpp_enum=` and the kind |
//! | [`must_bind`](macro@must_bind) | none | `must_bind=` |
//! | [`cpp_thread_safe`](macro@cpp_thread_safe) | none | `cpp_thread_safe=` |
//! | [`do_not_bind`](macro@do_not_bind) | none | `do_not_bind=` |
//!
//! Named arguments are written `key = "value"`, separated by commas, with an
//! optional comma at the end. Every key of an attribute is required, and only
//! `include_path` may be given more than once. A value is the text that its
//! string literal stands for: escapes are resolved, and a raw string such as
//! `r"C:\include"` is taken as written. The attributes check the form of
//! their arguments only. Whether a C++ type exists, a header can be found or
//! an item suits its annotation is for Sulnor to judge, and the item itself
//! is never looked at or changed.
//!
//! # What the annotations do to your documentation
//!
//! The strings Sulnor reads are ordinary `#[doc]` attributes. Rustdoc, the
//! lints and the doc tests take them as the item's documentation. They stay
//! exactly as they are, because Sulnor reads them. Observed with rustc
//! 1.63.0, 1.95.0 and 1.97.0-nightly, which behave alike except where a
//! point names a version (clippy was tried on 1.95.0 and nightly: Debian's
//! 1.63.0 comes without it). "Any attribute macro that emits documentation"
//! below means that a test macro which puts one `#[doc]` attribute at its
//! call site in front of the item behaved the same; with one that hands the
//! item back unchanged, rustdoc and clippy reported everything.
//!
//! - **They open the item's docs, and `<…>` disappears.** The strings come
//!   before your own `///` text and run into one paragraph with it. That
//!   paragraph is also the item's summary in the module's list. Rustdoc
//!   passes C++'s `<…>` through as HTML, so the browser hides it, and the
//!   `rustdoc::invalid_html_tags` lint stays silent. This struct
//!
//!   ```
//!   /// A Rust type with exactly the layout of `std::string`.
//!   #[sulnor_annotate::cpp_layout_equivalent(cpp_type = "::std::string", include_path = "<string>")]
//!   #[repr(C)]
//!   pub struct CppString {
//!       _storage: [u8; 32],
//!   }
//!   ```
//!
//!   renders as:
//!
//!   > SULNOR_ANNOTATE: cpp_type=::std::string SULNOR_ANNOTATE: include_path=
//!   > A Rust type with exactly the layout of `std::string`.
//!
//!   If your `///` text starts with an empty `///` line, it becomes a
//!   paragraph of its own on the item's page.
//! - **Rustdoc stops checking your own docs of an annotated item.** Your
//!   `///` text is rendered and its links resolve as before, but these
//!   lints no longer report it, the same for any attribute macro that emits
//!   documentation:
//!   - `rustdoc::broken_intra_doc_links`: a link that names nothing,
//!     ``[`missing_one`]``, renders as its bracketed text, silently;
//!   - `rustdoc::private_intra_doc_links`: a link to a private item;
//!   - `rustdoc::redundant_explicit_links`: ``[`D`](D)``, whose target
//!     repeats its text (1.95.0 and nightly; 1.63 has no such lint);
//!   - `rustdoc::invalid_codeblock_attributes`: ```` ```no-run ````, "unknown
//!     attribute `no-run`";
//!   - `rustdoc::invalid_rust_codeblocks` ("could not parse code block as
//!     Rust code", "Rust code block is empty") and `rustdoc::bare_urls`:
//!     always on 1.63; on 1.95.0 and nightly, like
//!     `rustdoc::invalid_html_tags` (which 1.63 does not run), only where
//!     the text the warning is about does not stand exactly once in the
//!     source of one of the item's `///` lines or `#[doc]` strings. So an
//!     unclosed `<u8>` in
//!     `/// # Example: parse PEM-encoded data from a Vec<u8>` is still
//!     reported, but not when the same docs also hold
//!     `/// let bytes: Vec<u8> = SAMPLE.into();`, not even inside code, nor
//!     `/// Holds a <string>.` under `include_path = "<string>"`: the
//!     annotation's own line counts too. A bare URL written twice is not
//!     reported either; a code block written out within one `#[doc = "…"]`
//!     string (with line breaks, not `\n`), or on one indented `///` line,
//!     is.
//!
//!   The cause is the span. Like every token an annotation makes, the
//!   strings carry the span of the annotation's use. Rustdoc reports these
//!   warnings at the span of the item's whole docs, which starts at the
//!   strings and so counts as coming from a macro of another crate, where
//!   rustc drops a lint unless the lint asks to be reported in macros. From
//!   1.95 on, rustdoc first looks for the text of an HTML tag, a bare URL or
//!   a code block in the source of each `///` line and `#[doc]` string and,
//!   where it finds it exactly once, reports it there, at your own line;
//!   otherwise it falls back to the whole docs' span. Debian's pem 1.0.2,
//!   with `must_bind` on its items, loses its two "unclosed HTML tag `u8`"
//!   warnings so: `parse` and `parse_many` each write `Vec<u8>` in a heading
//!   and in their example. Strings spanned at the item would bring all of
//!   these back except `redundant_explicit_links`, but rustdoc would then
//!   report the strings themselves: `include_path = "<string>"` as an
//!   unclosed HTML tag (1.95.0 and nightly), `int[4]` as a link to `4`, a
//!   URL as not a hyperlink.
//!   To have your docs checked, let rustdoc see the item without the
//!   annotation:
//!
//!   ```
//!   /// The answer; see [`answer`].
//!   #[cfg_attr(not(doc), sulnor_annotate::must_bind)]
//!   pub fn answer() -> i32 {
//!       42
//!   }
//!   ```
//!
//!   `cfg(doc)` is set only while rustdoc documents the crate or collects its
//!   doc tests. Rustdoc then reports every warning above again, on each of
//!   the three toolchains, and a value holding a code block no longer
//!   becomes a doc test. Every build, `cargo check` and `cargo test`
//!   included, still runs the annotation, so the compiled crate, which Sulnor
//!   reads, still carries the strings; the rendered pages and rustdoc's JSON
//!   output (nightly) lack them.
//! - **clippy's `derivable_impls` leaves an annotated `impl Default`
//!   alone, and `useless_attribute` an annotated `extern crate`.**
//!   `derivable_impls` skips an impl that has docs, and the strings are
//!   docs: the same for any attribute macro that emits documentation, at any
//!   span. `useless_attribute` passes over an item one of whose attributes
//!   carries a macro's span: `#[allow(dead_code)]` on an annotated
//!   `extern crate core as renamed_core;` goes unreported, the same for any
//!   attribute macro that emits an attribute at its call site (one that
//!   hands the item back unchanged, or whose attribute carries the item's
//!   span, leaves the lint reporting). Written as
//!   `#[cfg_attr(not(clippy), sulnor_annotate::must_bind)]`, the annotation
//!   is left out of clippy's run, and both lints report the item again; the
//!   annotation's arguments are then checked by the other builds only. The
//!   other lints tried report annotated items as before: clippy's
//!   `needless_return`, `new_without_default`, `must_use_candidate`,
//!   `missing_safety_doc`, `missing_errors_doc`, `doc_markdown`,
//!   `len_without_is_empty`, `should_implement_trait`, `result_unit_err` and
//!   `return_self_not_must_use`, and rustc's `unused_variables` and
//!   `dead_code`.
//! - **`missing_docs` no longer fires** on an annotated item, because the
//!   strings count as docs: the same for any attribute macro that emits
//!   documentation. Write the item's own `///` docs: no lint will ask for
//!   them.
//! - **Indented docs become a code block, and a failing doc test.** Rustdoc
//!   removes the indentation that all lines of an item's docs share (the
//!   one space after `///` aside). The strings' lines have none, so docs
//!   written as an indented raw string keep their indentation, Markdown
//!   reads all of them as one code block, and `cargo test --doc` compiles
//!   that block, fences and all. This passes without the annotation and
//!   fails with it ("unknown start of token: `"), on all three toolchains:
//!
//!   ````text
//!   #[sulnor_annotate::must_bind]
//!   #[doc = r#"
//!       Summary.
//!
//!       ```
//!       assert_eq!(1 + 1, 2);
//!       ```
//!   "#]
//!   pub fn indented_raw_doc() {}
//!   ````
//!
//!   `///` lines that all indent their text further are the same case. The
//!   item's page shows the docs as code; for a raw string, 1.95.0 and
//!   nightly also warn that the block cannot be parsed as Rust. Debian's
//!   async-std 1.12.0 writes its extension traits this way: with `must_bind`
//!   on the six traits and their 78 methods so documented, its doc tests go
//!   from 296 passed and 3 failed to 230 passed and 70 failed, and
//!   `cargo doc` warns 68 times "could not parse code block as Rust code"
//!   where it warned not at all (rustc 1.95.0; the commands are in the
//!   repository's `bench/README.md`). No annotation string can avoid it,
//!   since each starts with `SULNOR_ANNOTATE:` at the start of its line,
//!   whatever its span. What you can do:
//!   - write the docs as `///` comments with one space after `///`: nothing
//!     changes but the source;
//!   - start the raw string's text at the start of its lines: the source
//!     loses its indentation, inside a macro too;
//!   - write the annotation as
//!     `#[cfg_attr(not(doc), sulnor_annotate::must_bind)]`: rustdoc, which
//!     also collects the doc tests, then never sees it, so the doc tests and
//!     the pages are as without it (async-std: 296 passed and 3 failed, no
//!     warning), while the compiled crate, which Sulnor reads, keeps the
//!     strings. The pages and rustdoc's JSON output lack them, and rustdoc
//!     no longer checks the annotation's arguments (every other build does).
//! - **A doc test is listed from the annotation's line.** Rustdoc names a
//!   doc test after the line of the item's first doc string plus the line
//!   of the block within the docs. The first string is the annotation's, at
//!   the annotation's line, and counts as a line of the docs. Written below
//!   the `///` text, as usual, the annotation puts the test past the text:
//!   `/// Makes one.`, `///`, then a block from line 3 to 5, then
//!   `#[sulnor_annotate::must_bind]` and `pub fn new() {}` make a 7-line
//!   file whose test is listed as `new (line 9)`; without the annotation it
//!   is `new (line 3)`. A failing test then points below its block, here
//!   past the end of the file. An annotation that adds one string, written
//!   directly above the `///` text, gets the line right (`(line 4)` for the
//!   same docs below it); each further string above the text, of the same
//!   annotation or a stacked one, lists the test one line further down.
//!   `cfg_attr(not(doc), …)` also lists it right, at the costs above. The
//!   strings' place in front of the item causes it, not their span: a
//!   string spanned at the item is listed one line off too.
//! - **A value is Markdown.** A value with a line break followed by
//!   ```` ``` ```` (or by a blank line and a line indented four spaces) opens
//!   a code block. `cargo test --doc` then compiles and runs that block as a
//!   doc test, named after the item and the item's line. A fence left open
//!   also turns your `///` text below it into code. Keep values on one line.
//! - **Stacked annotations come out in reverse.** The compiler expands the
//!   outermost attribute first, and each one puts its strings in front of the
//!   item it is handed. So `cpp_name("Create")` written above `must_bind`
//!   gives `must_bind=` first, then `cpp_name=Create`. The pairs inside one
//!   annotation keep the order you wrote. For a given order, write the
//!   annotations bottom-up.
//! - **An annotated `#[macro_export]` macro is called by its bare name in its
//!   own crate.** Any attribute macro on it emits the `macro_rules!`
//!   definition again, and rustc lets a `#[macro_export]` macro that comes
//!   out of a macro be named by path only from other crates: `crate::name!()`
//!   and `$crate::name!()` inside the defining crate are an error,
//!   "macro-expanded `macro_export` macros from the current crate cannot be
//!   referred to by absolute paths". `name!()` below the definition still
//!   works there, and other crates still call `your_crate::name!()`.
//! - **On a macro call they are lost.** On `mk!();` an annotation still
//!   checks its arguments. The compiler then drops its strings when it
//!   expands the call, without a warning (a hand-written `///` there gets
//!   `unused_doc_comments`), so Sulnor sees nothing. Put the annotation on
//!   the items inside the macro's definition instead:
//!
//!   ```
//!   macro_rules! getter {
//!       ($name:ident) => {
//!           /// The answer, made by `getter!`.
//!           #[sulnor_annotate::must_bind]
//!           pub fn $name() -> i32 {
//!               42
//!           }
//!       };
//!   }
//!
//!   getter!(answer); // `answer` carries `SULNOR_ANNOTATE: must_bind=`
//!   assert_eq!(answer(), 42);
//!   ```
//! - **Some positions take no attribute macro at all.** rustc refuses these
//!   to every attribute macro, one that hands the item back unchanged as
//!   much as these annotations, so a crate annotated throughout meets them.
//!   Annotate the items inside instead, or leave the item unannotated:
//!   - A file module, `mod foo;`, and an inline `mod` that holds one: "file
//!     modules in proc macro input are unstable" (E0658; 1.63 says
//!     "non-inline modules in proc macro input are unstable"). Annotate the
//!     items in `foo.rs`.
//!   - A macro call in a function body, in statement position: "custom
//!     attributes cannot be applied to statements" (E0658). An item there,
//!     such as a nested `fn`, takes an annotation.
//!   - A `macro_rules!` named like a macro already in scope, one defined
//!     earlier in the crate or one of the prelude: each call after it is an
//!     error, such as "`m` is ambiguous" (E0659), "ambiguous
//!     because of a conflict between a macro-expanded name and a less
//!     macro-expanded name from outer scope during import or macro
//!     resolution". So `macro_rules! m { () => {} }` followed by
//!     `pub mod inner { #[sulnor_annotate::must_bind] macro_rules! m { () =>
//!     {} } m!(); }` fails at the `m!()` in `inner`, and so does an annotated
//!     `macro_rules! assert_eq`. The prelude grows with the compiler: an
//!     annotated `macro_rules! deref` builds on 1.63 and fails on 1.95.0,
//!     whose prelude has `deref!`. A name that nothing else uses works.
//!   - An `extern crate` that renames a crate onto a name the extern prelude
//!     already has, such as `extern crate std as core;`: "macro-expanded
//!     `extern crate` items cannot shadow names passed with `--extern`".
//!     `extern crate std as my_std;` takes an annotation, and so does an
//!     `extern crate core;` that names the prelude's own crate.
//!   - `#[macro_use] extern crate std;`: in a `#![no_std]` crate, "`panic` is
//!     ambiguous" (E0659) at each `panic!`. 1.63 refuses it in any crate,
//!     with "`panic` is already in scope" and the same for each of std's
//!     other macros ("macro-expanded `#[macro_use]`s may not shadow existing
//!     macros").
//!
//! # Errors
//!
//! Each mistake is a compile error of its own, at the token it is about, or
//! at the whole attribute when something is missing. The attribute then adds
//! no documentation string at all, and the item is still compiled. A misspelt
//! key, as rustc 1.95 reports it:
//!
//! ```text
//! error: Unexpected key `cpp_typ` provided to `sulnor_annotate`
//!  --> src/lib.rs:1:42
//!   |
//! 1 | #[sulnor_annotate::cpp_layout_equivalent(cpp_typ = "::std::string", include_path = "<string>")]
//!   |                                          ^^^^^^^
//!   |
//!   = note: this error originates in the attribute macro `sulnor_annotate::cpp_layout_equivalent` (in Nightly builds, run with -Z macro-backtrace for more info)
//!
//! error: Expected key `cpp_type` not provided to `sulnor_annotate`
//!  --> src/lib.rs:1:1
//!   |
//! 1 | #[sulnor_annotate::cpp_layout_equivalent(cpp_typ = "::std::string", include_path = "<string>")]
//!   | ^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^
//!   |
//!   = note: this error originates in the attribute macro `sulnor_annotate::cpp_layout_equivalent` (in Nightly builds, run with -Z macro-backtrace for more info)
//! ```
//!
//! The keys of one attribute are checked together and every wrong one is
//! reported, in the order of the pairs; the missing keys come last, in the
//! order in which the attribute's page lists its arguments:
//!
//! | Message | At | When |
//! |---|---|---|
//! | ``Unexpected key `cpp_typ` provided to `sulnor_annotate` `` | the key | the attribute has no such key; a misspelt key also leaves the right one missing |
//! | ``Duplicate key `cpp_type` provided to `sulnor_annotate` `` | the key | a key given before, other than `include_path` |
//! | ``Expected key `cpp_type` not provided to `sulnor_annotate` `` | the attribute | a key that no pair names |
//!
//! A syntax error stops the reading of the arguments: only the first one is
//! reported, and the keys are not checked. Where a group such as `("x")`
//! stands in the wrong place, the error is at its opening delimiter, except
//! for `unexpected token`, which covers the whole group.
//!
//! | Message | At | When |
//! |---|---|---|
//! | `expected identifier` | the token | a pair begins with something other than a key: a comma, a string, a number, a group |
//! | ``expected identifier, found keyword `type` `` | the keyword | a reserved word is written as a key |
//! | ``expected `=` `` | the token after the key, or the attribute when nothing follows | a key is not followed by `=` |
//! | `unexpected end of input, expected string literal` | the attribute | nothing follows `=`, or [`cpp_name`](macro@cpp_name) has no argument |
//! | `expected string literal` | the token | a value is not a string literal: an identifier, a number, a byte string `b"…"`, a C string `c"…"`, a string in parentheses |
//! | ``expected `,` `` | the token | a pair is followed by something other than `,` |
//! | `unexpected token` | the token | something follows the string literal of [`cpp_name`](macro@cpp_name), a comma included |
//!
//! Each attribute's page lists the messages it can give.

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
/// `SULNOR_ANNOTATE: include_path=<string>`, in the order the pairs are
/// written.
///
/// # Errors
///
/// - ``Expected key `cpp_type` not provided to `sulnor_annotate` `` and
///   ``Expected key `include_path` not provided to `sulnor_annotate` ``, at
///   the attribute, for each key left out; written without arguments, the
///   attribute gives both.
/// - ``Unexpected key `cpp_typ` provided to `sulnor_annotate` ``, at any
///   other key, such as a misspelt one.
/// - ``Duplicate key `cpp_type` provided to `sulnor_annotate` ``, at a second
///   `cpp_type`.
/// - A syntax error of the argument list (see [the crate's errors](crate#errors)).
///
/// ```compile_fail
/// // error: Unexpected key `cpp_typ` provided to `sulnor_annotate`
/// // error: Expected key `cpp_type` not provided to `sulnor_annotate`
/// #[sulnor_annotate::cpp_layout_equivalent(cpp_typ = "::std::string", include_path = "<string>")]
/// pub struct CppString {
///     _storage: [u8; 32],
/// }
/// ```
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
///
/// # Errors
///
/// - ``Expected key `cpp_type` not provided to `sulnor_annotate` `` and
///   ``Expected key `include_path` not provided to `sulnor_annotate` ``, at
///   the attribute, for each key left out.
/// - ``Unexpected key `cpp_typ` provided to `sulnor_annotate` ``, at any
///   other key, such as a misspelt one.
/// - ``Duplicate key `cpp_type` provided to `sulnor_annotate` ``, at a second
///   `cpp_type`.
/// - A syntax error of the argument list (see [the crate's errors](crate#errors)).
///
/// With an error, the alias carries no annotation string, not even
/// `specializes_cpp_type=`.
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
///
/// The struct then carries one annotation string per pair, in the order
/// written, such as `SULNOR_ANNOTATE: cpp_to_rust_converter=cpp_string_to_rust`.
///
/// # Errors
///
/// - ``Expected key `cpp_type` not provided to `sulnor_annotate` ``, and the
///   same for `include_path`, `cpp_to_rust_converter` and
///   `rust_to_cpp_converter`, at the attribute, for each key left out.
/// - ``Unexpected key `cpp_to_rust` provided to `sulnor_annotate` ``, at any
///   other key, such as a shortened one.
/// - ``Duplicate key `cpp_type` provided to `sulnor_annotate` ``, at a second
///   `cpp_type`, and likewise for the two converters.
/// - A syntax error of the argument list (see [the crate's errors](crate#errors)).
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
///
/// The struct then carries one annotation string per pair, in the order
/// written, such as `SULNOR_ANNOTATE: bridge_abi_cpp=OptionalAbi`.
///
/// # Errors
///
/// - ``Expected key `cpp_type` not provided to `sulnor_annotate` ``, and the
///   same for `bridge_abi_cpp` and `bridge_abi_rust`, at the attribute, for
///   each key left out.
/// - ``Unexpected key `include_path` provided to `sulnor_annotate` ``, at
///   `include_path` or any other key this attribute does not take.
/// - ``Duplicate key `bridge_abi_cpp` provided to `sulnor_annotate` ``, at a
///   second `bridge_abi_cpp`; no key of this attribute may repeat.
/// - A syntax error of the argument list (see [the crate's errors](crate#errors)).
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
///
/// # Errors
///
/// - `unexpected end of input, expected string literal`, at the attribute,
///   when it has no argument.
/// - `expected string literal`, at the argument when it is not a string
///   literal: a name without quotation marks such as `Create`, a key-value
///   pair, a byte string, or a string in parentheses (at the opening
///   parenthesis).
/// - `unexpected token`, at whatever follows the string literal: a comma, a
///   second literal.
///
/// ```compile_fail
/// // error: expected string literal
/// #[sulnor_annotate::cpp_name(Create)]
/// pub fn new() -> i32 {
///     4
/// }
/// ```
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
/// The struct carries `SULNOR_ANNOTATE: cpp_enum=enum class`.
///
/// # Errors
///
/// - ``Invalid `kind` value `Enum` for `cpp_enum` annotation. Expected "enum" or "enum class".``,
///   at the value, for any other value than these two texts exactly: case,
///   spaces and underscores count.
/// - ``Expected key `kind` not provided to `sulnor_annotate` ``, at the
///   attribute, when `kind` is left out.
/// - ``Unexpected key `cpp_kind` provided to `sulnor_annotate` ``, at any
///   other key, and ``Duplicate key `kind` provided to `sulnor_annotate` ``,
///   at a second `kind`; the value is then not examined.
/// - A syntax error of the argument list (see [the crate's errors](crate#errors)).
///
/// ```compile_fail
/// // error: Invalid `kind` value `Enum` for `cpp_enum` annotation. Expected "enum" or "enum class".
/// #[sulnor_annotate::cpp_enum(kind = "Enum")]
/// #[repr(transparent)]
/// pub struct MyEnum(i32);
/// ```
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
///
/// The function then carries `SULNOR_ANNOTATE: must_bind=`.
///
/// # Errors
///
/// - ``The `must_bind` annotation does not accept any arguments.``, at the
///   first argument; one error however many there are. Empty parentheses are
///   no arguments.
///
/// ```compile_fail
/// // error: The `must_bind` annotation does not accept any arguments.
/// #[sulnor_annotate::must_bind(always)]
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
///
/// The struct then carries `SULNOR_ANNOTATE: cpp_thread_safe=`.
///
/// # Errors
///
/// - ``The `cpp_thread_safe` annotation does not accept any arguments.``, at
///   the first argument; one error however many there are.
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
///
/// The function then carries `SULNOR_ANNOTATE: do_not_bind=`.
///
/// # Errors
///
/// - ``The `do_not_bind` annotation does not accept any arguments.``, at the
///   first argument; one error however many there are.
#[proc_macro_attribute]
pub fn do_not_bind(arguments: TokenStream, item: TokenStream) -> TokenStream {
    host::expand(Entry::DoNotBind, arguments, item)
}
