//! A dependent crate built by the real cargo, as a user's project builds the
//! library: its documentation as docs.rs makes it and with every rustdoc
//! lint denied, the lints an annotation silences and what brings them back,
//! the linkers and C++ setups users choose (each variable of the C++ build
//! in its place, `CXXFLAGS` that leave the core as it is, each `CXXSTDLIB`),
//! the oldest Rust's exports, the core rebuilt as its sources change, a C++
//! core that the compiler could not load, which must fail the library's own
//! build, and build failures that must name their cause.
//!
//! Each case builds the library again, in a target directory of its own (so
//! the cases run side by side), with the toolchain that runs the tests.

mod support;

use std::env;
use std::fs;
use std::io::{self, Write};
use std::path::{Path, PathBuf};
use std::process::{Command, Output};
use support::json::{self, Json};

/// Writes the crate `user`, depending on the library by path, with `source`
/// as its `lib.rs`, below a directory of its own for `case`, and returns that
/// directory.
fn dependent(case: &str, source: &str) -> PathBuf {
    let toolchain = support::toolchain();
    let dir = support::e2e_dir()
        .join(&toolchain.tag)
        .join("dependents")
        .join(case);
    fs::create_dir_all(dir.join("src")).unwrap_or_else(|e| panic!("create {:?}: {}", dir, e));
    let manifest = format!(
        "[package]\nname = \"user\"\nversion = \"0.0.0\"\nedition = \"2021\"\n\n\
         [dependencies]\nsulnor_annotate = {{ path = {:?} }}\n\n[workspace]\n",
        support::package_dir()
    );
    fs::write(dir.join("Cargo.toml"), manifest).expect("write the dependent's manifest");
    fs::write(dir.join("src").join("lib.rs"), source).expect("write the dependent's lib.rs");
    dir
}

/// A variable of the environment and its value; `None` removes it.
type Variable<'a> = (&'a str, Option<&'a str>);

/// Runs the toolchain's cargo with `arguments` in `dir`, with its own target
/// directory and the given environment changes (a value of `None` removes the
/// variable).
fn cargo(dir: &Path, arguments: &[&str], environment: &[Variable]) -> Output {
    cargo_of(&support::toolchain(), dir, arguments, environment)
}

/// `cargo` with the cargo and the compiler of `toolchain`.
fn cargo_of(
    toolchain: &support::Toolchain,
    dir: &Path,
    arguments: &[&str],
    environment: &[Variable],
) -> Output {
    let mut command = Command::new(&toolchain.cargo);
    // The target directory goes right after the subcommand, before any `--`.
    let (subcommand, rest) = arguments.split_first().expect("a cargo subcommand");
    command
        .arg(subcommand)
        .arg("--target-dir")
        .arg(dir.join("target"))
        .args(rest)
        .current_dir(dir)
        .env("RUSTC", &toolchain.rustc);
    for (name, value) in environment {
        match value {
            Some(value) => command.env(name, value),
            None => command.env_remove(name),
        };
    }
    command
        .output()
        .unwrap_or_else(|e| panic!("cannot run {:?}: {}", command, e))
}

/// The variables that choose the C++ build, each under the four names it is
/// read by: the target's triple appended (as is and with underscores),
/// `HOST_` in front, and bare.
fn build_variables(host: &str) -> Vec<String> {
    let mut names = Vec::new();
    for variable in ["CXX", "CXXFLAGS", "AR", "CXXSTDLIB"] {
        names.push(format!("{}_{}", variable, host));
        names.push(format!("{}_{}", variable, host.replace('-', "_")));
        names.push(format!("HOST_{}", variable));
        names.push(variable.to_string());
    }
    for switch in [
        "CRATE_CC_NO_DEFAULTS",
        "CC_FORCE_DISABLE",
        "CC_SHELL_ESCAPED_FLAGS",
        "SULNOR_ANNOTATE_CORE_LIB_DIR",
        "RUSTC_WRAPPER",
    ] {
        names.push(switch.to_string());
    }
    names
}

/// `setting` on a clean slate: every variable of the C++ build that it does
/// not set is removed, so that what the tests run in leaves the case alone.
fn only<'a>(setting: &[Variable<'a>], names: &'a [String]) -> Vec<Variable<'a>> {
    let mut environment: Vec<Variable> = names
        .iter()
        .filter(|name| setting.iter().all(|(set, _)| set != name))
        .map(|name| (name.as_str(), None))
        .collect();
    environment.extend_from_slice(setting);
    environment
}

const ANNOTATED: &str = "\
/// The answer.
#[sulnor_annotate::cpp_name(\"Answer\")]
pub fn answer() -> i32 {
    42
}
";

/// docs.rs sets `DOCS_RS` for the whole dependency graph; rustdoc runs the
/// annotations of the crate it documents, so the library must be built and
/// loadable there too.
#[test]
fn a_dependent_is_documented_with_docs_rs_set() {
    let dir = dependent("docs_rs", ANNOTATED);
    let output = cargo(&dir, &["doc", "--no-deps"], &[("DOCS_RS", Some("1"))]);
    let stderr = String::from_utf8_lossy(&output.stderr);
    assert!(
        output.status.success(),
        "`DOCS_RS=1 cargo doc` of a dependent failed:\n{}",
        stderr
    );
    let page = dir.join("target/doc/user/fn.answer.html");
    let html = fs::read_to_string(&page).unwrap_or_else(|e| panic!("read {:?}: {}", page, e));
    assert!(
        html.contains("SULNOR_ANNOTATE: cpp_name=Answer"),
        "the dependent's page lacks the annotation's string:\n{}",
        html
    );
}

/// Code compiled for a sanitizer calls a runtime that nothing in the
/// compiler's process provides. The library's own link must fail and name
/// such a symbol; a dependent must never be left with "can't find crate".
#[test]
fn an_unloadable_core_fails_the_librarys_own_build() {
    let dir = dependent("unloadable", ANNOTATED);
    // An empty CXXSTDLIB promises a runtime that nothing links here.
    let names = build_variables(&support::toolchain().host);
    let output = cargo(&dir, &["build"], &only(&[("CXXSTDLIB", Some(""))], &names));
    let stderr = String::from_utf8_lossy(&output.stderr);
    assert!(
        !output.status.success(),
        "a core without its C++ runtime linked and loaded:\n{}",
        stderr
    );
    assert!(
        stderr.contains("could not compile `sulnor_annotate`"),
        "the failure is not in the library's own build:\n{}",
        stderr
    );
    assert!(
        stderr.contains("undefined reference to `") || stderr.contains("undefined symbol: "),
        "the failure names no missing symbol of the C++ runtime:\n{}",
        stderr
    );
    assert!(
        !stderr.contains("E0463") && !stderr.contains("can't find crate"),
        "the dependent was compiled against a library it cannot load:\n{}",
        stderr
    );
}

/// The line in which the library's build script reports its failure, if it
/// does (a failing link is reported by the linker instead).
fn build_script_error(stderr: &str) -> Option<&str> {
    if !stderr.contains("failed to run custom build command") {
        return None;
    }
    stderr.lines().map(str::trim).find(|line| {
        line.starts_with("error: ")
            && !line.starts_with("error: failed to run custom build command")
            && !line.starts_with("error: could not compile")
    })
}

/// Writes an executable shell script at `path`.
fn write_script(path: &Path, text: &str) {
    fs::create_dir_all(path.parent().expect("a folder")).expect("create the script's folder");
    fs::write(path, text).unwrap_or_else(|e| panic!("write {:?}: {}", path, e));
    let made = Command::new("chmod").arg("+x").arg(path).status();
    assert!(
        made.map_or(false, |status| status.success()),
        "chmod +x {:?}",
        path
    );
}

/// Each failure names its cause in one line, the variable that chose the
/// tool among them, and only a compiler that lacks C++20 is met with advice
/// about C++20 compilers. Each row also shows which of a variable's names is
/// read first: the losers name programs that do not exist.
#[test]
fn build_failures_name_their_cause() {
    let dir = dependent("messages", ANNOTATED);
    let host = support::toolchain().host;
    let underscored = host.replace('-', "_");
    let (cxx_dashed, cxx_underscored) = (format!("CXX_{}", host), format!("CXX_{}", underscored));
    let ar_underscored = format!("AR_{}", underscored);
    // A compiler as old as g++ 9 answers `-std=c++20` so.
    let old_compiler = dir.join("old-c++");
    write_script(
        &old_compiler,
        "#!/bin/sh\n\
         for a; do [ \"$a\" = -std=c++20 ] && { echo \"old-c++: error: unrecognized \
         command-line option '-std=c++20'; did you mean '-std=c++2a'?\" >&2; exit 1; }; done\n\
         exec c++ \"$@\"\n",
    );
    let old_compiler = old_compiler.display().to_string();
    // A compiler that says more before its error, in the user's language
    // unless told otherwise.
    let chatty_compiler = dir.join("chatty-c++");
    write_script(
        &chatty_compiler,
        "#!/bin/sh\n\
         if [ \"$LC_ALL\" = C ]; then\n\
         printf 'In file included from probe.cc:3,\\n  from here:\\nprobe.cc:1:2: error: \
         chatty\\n' >&2\n\
         else printf 'In Datei, eingebunden von probe.cc:3,\\nprobe.cc:1:2: Fehler: \
         gespraechig\\n' >&2; fi\n\
         exit 1\n",
    );
    let chatty_compiler = chatty_compiler.display().to_string();
    // A compiler that takes -std=c++20 but compiles an older C++.
    let cpp17_compiler = dir.join("c++17");
    write_script(
        &cpp17_compiler,
        "#!/bin/sh\nfor a; do shift; [ \"$a\" = -std=c++20 ] && a=-std=c++17; set -- \"$@\" \"$a\"; \
         done\nexec c++ \"$@\"\n",
    );
    let cpp17_compiler = cpp17_compiler.display().to_string();
    let host_flags_advice = "set HOST_CXXFLAGS to the host's (empty for none)";
    let cross_advice = format!("set HOST_CXX or {} to one for the host", cxx_underscored);
    let no_c_plus_plus_20 = "C++20 compiler (g++ 11";
    let ar_advice = format!("set {} to an archiver", ar_underscored);
    // The setting, texts the build script's one error line has, and texts
    // it must not have.
    let cases: &[(&[Variable], &[&str], &[&str])] = &[
        // An archiver that does not exist is not a missing compiler.
        (
            &[("AR", Some("sulnor-no-such-ar"))],
            &["cannot find the archiver `sulnor-no-such-ar` (from AR=sulnor-no-such-ar)"],
            &["C++ compiler"],
        ),
        // Nor is one that fails after the compiler has done its part.
        (
            &[("AR", Some("false"))],
            &["into libsulnor_annotate_core.a: the archiver `false` (from AR=false) failed"],
            &["C++ compiler"],
        ),
        // The advice names the variable that is in force.
        (
            &[
                ("AR", Some("ar")),
                (&ar_underscored, Some("sulnor-no-such-ar")),
            ],
            &[
                &format!("(from {}=sulnor-no-such-ar)", ar_underscored),
                &ar_advice,
            ],
            &[],
        ),
        // A plain CXX is what a cross build sets for its target; the
        // macro's core is built for the host, and the advice names only
        // variables a shell can set.
        (
            &[("CXX", Some("sulnor-no-such-c++"))],
            &[
                "cannot find the C++ compiler `sulnor-no-such-c++` (from CXX=sulnor-no-such-c++)",
                "or name one in CXX;",
                &cross_advice,
            ],
            &[&cxx_dashed],
        ),
        // Whoever set HOST_CXX already named a compiler for the host.
        (
            &[
                ("CXX", Some("sulnor-plain-c++")),
                ("HOST_CXX", Some("sulnor-host-c++")),
            ],
            &[
                "`sulnor-host-c++` (from HOST_CXX=sulnor-host-c++)",
                "or name one in HOST_CXX",
            ],
            &["HOST_CXX or"],
        ),
        (
            &[
                ("CXX", Some("sulnor-plain-c++")),
                ("HOST_CXX", Some("sulnor-host-c++")),
                (&cxx_underscored, Some("sulnor-underscored-c++")),
            ],
            &[&format!(
                "(from {}=sulnor-underscored-c++)",
                cxx_underscored
            )],
            &[],
        ),
        (
            &[
                ("CXX", Some("sulnor-plain-c++")),
                ("HOST_CXX", Some("sulnor-host-c++")),
                (&cxx_underscored, Some("sulnor-underscored-c++")),
                (&cxx_dashed, Some("sulnor-dashed-c++")),
            ],
            &[&format!("(from {}=sulnor-dashed-c++)", cxx_dashed)],
            &[],
        ),
        // A compiler that ran and failed is quoted, with where its command
        // and flags came from.
        (
            &[("CXXFLAGS", Some("-fno-such-flag"))],
            &[
                "(the default, as CXX is not set, with CXXFLAGS=-fno-such-flag): ",
                ": error: ",
                host_flags_advice,
            ],
            &[no_c_plus_plus_20],
        ),
        // Flags for the target that would leave the core needing a runtime
        // that rustc's process lacks are named before anything runs.
        (
            &[("CXXFLAGS", Some("-O2 -fsanitize=address"))],
            &[
                "CXXFLAGS=-O2 -fsanitize=address holds `-fsanitize=address`",
                host_flags_advice,
            ],
            &[],
        ),
        (
            &[("CXXFLAGS", Some("--coverage"))],
            &["holds `--coverage`", host_flags_advice],
            &[],
        ),
        // Where the host's own flags hold it, the advice is to drop it.
        (
            &[("HOST_CXXFLAGS", Some("-fsanitize=address"))],
            &[
                "HOST_CXXFLAGS=-fsanitize=address holds `-fsanitize=address`",
                "leave it out of HOST_CXXFLAGS",
            ],
            &[host_flags_advice],
        ),
        // A value is refused rather than misread.
        (
            &[
                ("CXXFLAGS", Some("-DGREETING='hello")),
                ("CC_SHELL_ESCAPED_FLAGS", Some("1")),
            ],
            &["CXXFLAGS=-DGREETING='hello has a quote that is not closed"],
            &[],
        ),
        // A build system that compiles all C++ itself.
        (
            &[("CC_FORCE_DISABLE", Some("1"))],
            &[
                "CC_FORCE_DISABLE is set",
                "-DSULNOR_CORE_ONLY=ON",
                "set SULNOR_ANNOTATE_CORE_LIB_DIR to the absolute path of core/lib, the folder \
                 that holds libsulnor_annotate_core.a",
            ],
            &[],
        ),
        (
            &[("CXX", Some(&old_compiler))],
            &[
                "old-c++: error: unrecognized command-line option '-std=c++20'",
                no_c_plus_plus_20,
            ],
            &[],
        ),
        // The first line that says `error:`, in English whatever the
        // user's language.
        (
            &[
                ("CXX", Some(&chatty_compiler)),
                ("LANG", Some("de_DE.UTF-8")),
            ],
            &["probe.cc:1:2: error: chatty"],
            &[no_c_plus_plus_20],
        ),
        // Told by the language the compiler reports in the core's mode, not
        // by the wording of an error.
        (
            &[("CXX", Some(&cpp17_compiler))],
            &["compiles C++ of __cplusplus 201703", no_c_plus_plus_20],
            &[],
        ),
        // A compiler without a standard library of C++20.
        (
            &[("CXX", Some("c++ -nostdinc++"))],
            &["finds no <version> header", no_c_plus_plus_20],
            &[],
        ),
        // A runtime that does not match the compiler's headers is named
        // before anything is compiled, not left to the linker.
        (
            &[("CXX", Some("clang++")), ("CXXSTDLIB", Some("c++"))],
            &[
                "CXXSTDLIB=c++ links libc++, but the C++ compiler `clang++` (from CXX=clang++) \
                 compiles against libstdc++",
                "(-stdlib=libc++ in CXX or CXXFLAGS)",
            ],
            &[],
        ),
        (
            &[
                ("CXX", Some("clang++ -stdlib=libc++")),
                ("CXXSTDLIB", Some("stdc++")),
            ],
            &["CXXSTDLIB=stdc++ links libstdc++, but the C++ compiler"],
            &["-stdlib=libc++ in CXX or CXXFLAGS"],
        ),
        // A compiler for another machine is one, not a missing C++20, and
        // whichever variable made it so is named.
        (
            &[("CXX", Some("clang++ --target=aarch64-linux-gnu"))],
            &[
                "builds for aarch64 linux with 64-bit pointers, not for the host",
                &cross_advice,
            ],
            &[no_c_plus_plus_20],
        ),
        (
            &[("CXX", Some("clang++ --target=wasm32"))],
            &["builds for wasm32 with 32-bit pointers, not for the host"],
            &[],
        ),
        // A machine the probe does not know is another machine, too.
        (
            &[("CXX", Some("clang++ --target=mips64-linux-gnuabi64"))],
            &[
                "builds for another machine, not for the host",
                &cross_advice,
            ],
            &[],
        ),
        // So is one for the host's architecture on another system, as a
        // plain CXX for a Windows target of a cross build from Linux is.
        (
            &[("CXX", Some("clang++ --target=x86_64-w64-mingw32"))],
            &["not for the host", &cross_advice],
            &[no_c_plus_plus_20],
        ),
        (
            &[
                ("CXX", Some("clang++")),
                ("CXXFLAGS", Some("--target=aarch64-linux-gnu")),
            ],
            &[
                "with CXXFLAGS=--target=aarch64-linux-gnu) builds for aarch64 linux",
                "HOST_CXXFLAGS",
            ],
            &[],
        ),
        // Any other runtime is a library the linker is asked for.
        (
            &[("CXXSTDLIB", Some("sulnor_no_such_runtime"))],
            &["-lsulnor_no_such_runtime"],
            &[],
        ),
    ];
    let names = build_variables(&host);
    let clang = on_path("clang++");
    let libcxx = clang_has_libcxx();
    for (setting, expected, unexpected) in cases {
        let needs = |text: &str| {
            setting
                .iter()
                .any(|(_, value)| value.map_or(false, |v| v.contains(text)))
        };
        if (needs("clang") && !clang) || (needs("libc++") && !libcxx) {
            let _ = writeln!(
                io::stderr(),
                "{:?}: skipped: clang++ with libc++ is not installed",
                setting
            );
            continue;
        }
        let output = cargo(&dir, &["build"], &only(setting, &names));
        let stderr = String::from_utf8_lossy(&output.stderr);
        // The build script's one line, or else what the tools reported.
        let reported = build_script_error(&stderr).unwrap_or(&stderr);
        let missing = expected.iter().find(|text| !reported.contains(*text));
        let found = unexpected.iter().find(|text| reported.contains(*text));
        assert!(
            !output.status.success() && missing.is_none() && found.is_none(),
            "{:?}: the build does not fail with one line holding {:?}{}:\n{}",
            setting,
            expected,
            found.map_or_else(String::new, |text| format!(" alone (it says `{}`)", text)),
            stderr
        );
    }
}

/// Each variable, under each of its names, is watched: changed alone after
/// a build that succeeded, it runs the build script again, here into a
/// failure.
#[test]
fn every_variable_is_watched() {
    let dir = dependent("watched", ANNOTATED);
    let host = support::toolchain().host;
    let names = build_variables(&host);
    // A define that builds, unless its words are split as a shell would.
    let unclosed = ("CXXFLAGS", Some("-DSULNOR_UNUSED='a"));
    let build = |setting: &[Variable]| {
        let mut setting = setting.to_vec();
        if !setting.iter().any(|(name, _)| *name == "CXXFLAGS") {
            setting.push(unclosed);
        }
        cargo(&dir, &["build"], &only(&setting, &names))
    };
    // Each fails before the core is compiled; the compiler is the default
    // one, which compiles against libstdc++. The defaults' switch changes
    // the objects only, and is watched where they are compared; the
    // wrapper changes no output.
    let failing = |name: &str| match name {
        "CC_FORCE_DISABLE" | "CC_SHELL_ESCAPED_FLAGS" => Some("1"),
        "SULNOR_ANNOTATE_CORE_LIB_DIR" => Some("/sulnor-no-such-folder"),
        "CRATE_CC_NO_DEFAULTS" | "RUSTC_WRAPPER" => None,
        _ if name.contains("CXXFLAGS") => Some("-fno-such-flag"),
        _ if name.contains("CXXSTDLIB") => Some("c++"),
        _ if name.contains("CXX") => Some("sulnor-no-such-c++"),
        _ => Some("sulnor-no-such-ar"),
    };
    for (name, value) in names.iter().filter_map(|name| Some((name, failing(name)?))) {
        let output = build(&[]);
        assert!(
            output.status.success(),
            "the dependent does not build:\n{}",
            String::from_utf8_lossy(&output.stderr)
        );
        let output = build(&[(name, Some(value))]);
        assert!(
            !output.status.success(),
            "{} changed alone did not run the build script again:\n{}",
            name,
            String::from_utf8_lossy(&output.stderr)
        );
    }
}

/// The compile lines of the core among the commands that the build script
/// shows as it runs them (cargo prints them with `-vv`).
fn core_compile_lines(dir: &Path, setting: &[Variable], names: &[String]) -> Vec<String> {
    let output = cargo(dir, &["build", "-vv"], &only(setting, names));
    let stderr = String::from_utf8_lossy(&output.stderr);
    assert!(
        output.status.success(),
        "{:?}: the build failed:\n{}",
        setting,
        stderr
    );
    // cargo shows the script's output among its own, on either stream.
    let shown = format!("{}{}", String::from_utf8_lossy(&output.stdout), stderr);
    let lines: Vec<String> = shown
        .lines()
        .filter(|line| line.contains("running: ") && line.contains("core.cc"))
        .map(String::from)
        .collect();
    assert!(
        !lines.is_empty(),
        "{:?}: no compile of the core is shown:\n{}",
        setting,
        stderr
    );
    lines
}

/// Each command is shown before it runs; the warnings the build adds give
/// way to the user's `CXXFLAGS`; a caching `RUSTC_WRAPPER` launches the C++
/// compiler too, unless `CXX` already names a launcher.
#[test]
fn the_commands_are_shown_and_cached() {
    let dir = dependent("commands", ANNOTATED);
    // Each build below runs the script: none is left fresh by an earlier run.
    let _ = fs::remove_dir_all(dir.join("target"));
    let names = build_variables(&support::toolchain().host);
    let log = dir.join("wrapped.log");
    // A caching wrapper that only records what it runs.
    let wrapper = dir.join("bin").join("sccache");
    write_script(
        &wrapper,
        &format!(
            "#!/bin/sh\necho \"$@\" >> '{}'\nexec \"$@\"\n",
            log.display()
        ),
    );
    let launcher = dir.join("bin").join("ccache");
    write_script(&launcher, "#!/bin/sh\nexec \"$@\"\n");
    let (wrapper, launcher) = (
        wrapper.display().to_string(),
        launcher.display().to_string(),
    );
    let launched = format!("{} c++", launcher);

    let lines = core_compile_lines(&dir, &[], &names);
    assert!(
        lines.iter().all(|line| line.contains("\"-Wall\"")),
        "the build's warnings are missing without CXXFLAGS: {:?}",
        lines
    );
    let lines = core_compile_lines(&dir, &[("CXXFLAGS", Some("-O2"))], &names);
    assert!(
        lines.iter().all(|line| !line.contains("\"-Wall\"")),
        "the build adds its warnings to the user's CXXFLAGS: {:?}",
        lines
    );

    let _ = fs::remove_file(&log);
    let lines = core_compile_lines(&dir, &[("RUSTC_WRAPPER", Some(&wrapper))], &names);
    let compiled = fs::read_to_string(&log).unwrap_or_default();
    assert!(
        lines
            .iter()
            .all(|line| line.contains(&format!(" \"{}\" \"c++\" ", wrapper)))
            && compiled
                .lines()
                .any(|line| line.starts_with("c++ ") && line.contains("core.cc")),
        "RUSTC_WRAPPER=sccache does not launch the C++ compiler: {:?}\n{}",
        lines,
        compiled
    );
    let lines = core_compile_lines(
        &dir,
        &[("RUSTC_WRAPPER", Some(&wrapper)), ("CXX", Some(&launched))],
        &names,
    );
    assert!(
        lines.iter().all(|line| {
            line.contains(&format!(" \"{}\" \"c++\" ", launcher)) && !line.contains(&wrapper)
        }),
        "a CXX with its own launcher gets RUSTC_WRAPPER's as well: {:?}",
        lines
    );
}

/// A value that is not UTF-8 is refused in one line that names it, never
/// taken as unset, which would choose the next name's value or the default;
/// under a name that another one outranks it is not read at all.
#[cfg(unix)]
#[test]
fn a_value_that_is_not_utf8_is_refused() {
    use std::os::unix::ffi::OsStrExt;
    let dir = dependent("not-utf8", ANNOTATED);
    let names = build_variables(&support::toolchain().host);
    let toolchain = support::toolchain();
    let not_utf8 = std::ffi::OsStr::from_bytes(b"-O2 \xff");
    let build = |setting: &[(&str, &std::ffi::OsStr)]| {
        let mut command = Command::new(&toolchain.cargo);
        command
            .args(["build", "--target-dir"])
            .arg(dir.join("target"))
            .current_dir(&dir)
            .env("RUSTC", &toolchain.rustc);
        for unset in &names {
            command.env_remove(unset);
        }
        command.envs(setting.iter().copied());
        command.output().expect("run cargo")
    };
    for name in ["CXXFLAGS", "HOST_CXX", "AR", "SULNOR_ANNOTATE_CORE_LIB_DIR"] {
        let output = build(&[(name, not_utf8)]);
        let stderr = String::from_utf8_lossy(&output.stderr);
        let expected = format!("{} is set to a value that is not UTF-8", name);
        assert!(
            !output.status.success()
                && build_script_error(&stderr).map_or(false, |line| line.contains(&expected)),
            "{} not UTF-8: the build does not fail with `{}`:\n{}",
            name,
            expected,
            stderr
        );
    }
    let output = build(&[("CXXFLAGS", not_utf8), ("HOST_CXXFLAGS", "-O0".as_ref())]);
    assert!(
        output.status.success(),
        "a CXXFLAGS that HOST_CXXFLAGS outranks was read:\n{}",
        String::from_utf8_lossy(&output.stderr)
    );
}

/// A compiler without the static archive of its runtime, as Fedora's g++
/// without `libstdc++-static`, links the shared one and says so in one
/// warning; asked for with `dylib=`, the shared one needs no warning.
#[cfg(target_os = "linux")]
#[test]
fn a_missing_static_runtime_links_the_shared_one() {
    let dir = dependent("shared-runtime", ANNOTATED);
    let names = build_variables(&support::toolchain().host);
    let compiler = dir.join("no-static-c++");
    write_script(
        &compiler,
        "#!/bin/sh\nfor a; do [ \"$a\" = -print-file-name=libstdc++.a ] && { echo libstdc++.a; \
         exit 0; }; done\nexec c++ \"$@\"\n",
    );
    let compiler = compiler.display().to_string();
    let warning = "sulnor_annotate links the shared libstdc++ (rustc then loads it with the macro)";
    let cases: &[(&[Variable], bool)] = &[
        (&[("CXX", Some(&compiler))], true),
        (&[("CXXSTDLIB", Some("dylib=stdc++"))], false),
    ];
    for (setting, warned) in cases {
        let environment = only(setting, &names);
        let output = cargo(&dir, &["build"], &environment);
        let stderr = String::from_utf8_lossy(&output.stderr);
        assert!(
            output.status.success() && stderr.contains(warning) == *warned,
            "{:?}: the build fails, or warns {} `{}`:\n{}",
            setting,
            if *warned { "without" } else { "with" },
            warning,
            stderr
        );
        if *warned {
            let line = stderr
                .lines()
                .find(|line| line.contains(warning))
                .unwrap_or_default();
            assert!(
                line.contains("Fedora: libstdc++-static")
                    && line.contains("CXXSTDLIB=dylib=stdc++"),
                "the warning does not say how to get either runtime: {}",
                line
            );
        }
        let library = assert_expands(&dir, &environment);
        let needed = support::linkage::needed_libraries(&library);
        assert!(
            needed.iter().any(|name| name.starts_with("libstdc++.so")),
            "{:?}: the library does not link the shared libstdc++: it needs {:?}",
            setting,
            needed
        );
    }
}

/// The output folder of the library's build script in the build whose
/// cargo JSON messages are `stdout`: this build's, never another's that the
/// same target folder keeps.
fn build_script_out_dir(stdout: &str) -> PathBuf {
    stdout
        .lines()
        .filter_map(|line| json::parse(line).ok())
        .filter(|message| {
            message.get("reason").and_then(Json::as_str) == Some("build-script-executed")
                && message
                    .get("package_id")
                    .and_then(Json::as_str)
                    .map_or(false, |id| id.contains("sulnor_annotate"))
        })
        .find_map(|message| {
            message
                .get("out_dir")
                .and_then(Json::as_str)
                .map(PathBuf::from)
        })
        .unwrap_or_else(|| panic!("cargo reported no build script of the library:\n{}", stdout))
}

/// Builds the dependent in `dir` with `environment` and returns the
/// library's build script output folder.
fn build_ok(dir: &Path, environment: &[Variable]) -> PathBuf {
    let output = cargo(dir, &["build", "--message-format=json"], environment);
    assert!(
        output.status.success(),
        "{:?}: the build failed:\n{}",
        environment,
        String::from_utf8_lossy(&output.stderr)
    );
    build_script_out_dir(&String::from_utf8_lossy(&output.stdout))
}

/// The C++ objects in a build script's output folder, by file name.
fn core_objects(out_dir: &Path) -> Vec<(String, Vec<u8>)> {
    let mut objects = Vec::new();
    for file in fs::read_dir(out_dir).unwrap_or_else(|e| panic!("read {:?}: {}", out_dir, e)) {
        let path = file.expect("read a build output").path();
        if path.extension().map_or(false, |e| e == "o") {
            let name = path.file_name().unwrap().to_string_lossy().into_owned();
            objects.push((name, fs::read(&path).expect("read an object")));
        }
    }
    objects.sort();
    assert!(!objects.is_empty(), "no C++ objects in {:?}", out_dir);
    objects
}

/// The user's flags come before the core's own, so no CXXFLAGS changes the
/// core (its level, its debug information, its standard, its visibility,
/// its position independence) while a define still reaches it; the first
/// set of CXXFLAGS' names is the one read; `CRATE_CC_NO_DEFAULTS` drops only
/// the build's defaults; a wrapper is split from its compiler, a path with a
/// space is not.
#[test]
fn cxxflags_reach_the_core_but_leave_its_own_flags() {
    let dir = dependent("cxxflags", ANNOTATED);
    let names = build_variables(&support::toolchain().host);
    let objects_with = |setting: &[Variable]| core_objects(&build_ok(&dir, &only(setting, &names)));
    let out_dir = build_ok(&dir, &only(&[], &names));
    support::linkage::assert_built_as_the_core(&out_dir.join("core.o"));
    let reference = core_objects(&out_dir);
    // A compiler whose path holds a space is one program, not a wrapper.
    let spaced_compiler = dir.join("my tools").join("c++");
    write_script(&spaced_compiler, "#!/bin/sh\nexec c++ \"$@\"\n");
    let spaced_compiler = spaced_compiler.display().to_string();
    let same: &[&[Variable]] = &[
        &[("CXXFLAGS", Some("-O0 -g"))],
        &[("CXXFLAGS", Some("  -O0   -g\t"))],
        &[("CXXFLAGS", Some("-g"))],
        &[("CXXFLAGS", Some("-O3"))],
        &[("CXXFLAGS", Some("-std=c++17"))],
        &[("CXXFLAGS", Some("-fvisibility=default"))],
        &[("CXXFLAGS", Some("-fno-PIC"))],
        // The target's flags of a cross build never reach the host's core.
        &[
            ("CXXFLAGS", Some("-march=armv8-a")),
            ("HOST_CXXFLAGS", Some("-O0 -g")),
        ],
        // Machine code either way: not every linker reads the compiler's own
        // form.
        &[("CXXFLAGS", Some("-flto"))],
        &[("CXX", Some("env c++"))],
        &[("CXX", Some(&spaced_compiler))],
        // A switch set to what reads as off.
        &[("CRATE_CC_NO_DEFAULTS", Some("0"))],
        &[("CRATE_CC_NO_DEFAULTS", Some("false"))],
    ];
    for setting in same {
        assert!(
            objects_with(setting) == reference,
            "{:?} changed the core's objects",
            setting
        );
    }
    // Without the build's default flags (sections, warnings) the core's own
    // still win.
    let has_function_sections = |objects: &[(String, Vec<u8>)]| {
        objects
            .iter()
            .any(|(_, bytes)| bytes.windows(22).any(|w| w == b".text.sulnor_annotate_"))
    };
    assert!(
        has_function_sections(&reference),
        "the core is not built with a section per function by default"
    );
    // Built as before, then with the switch alone changed: it is watched.
    assert!(
        objects_with(&[]) == reference,
        "the same setting changed the core"
    );
    let no_defaults = objects_with(&[("CRATE_CC_NO_DEFAULTS", Some("1"))]);
    assert!(
        !has_function_sections(&no_defaults),
        "CRATE_CC_NO_DEFAULTS left a section per function"
    );
    assert!(
        objects_with(&[
            ("CRATE_CC_NO_DEFAULTS", Some("1")),
            ("CXXFLAGS", Some("-O0 -g -fno-PIC")),
        ]) == no_defaults,
        "with CRATE_CC_NO_DEFAULTS, CXXFLAGS changed the core's objects"
    );
    // Checks inside the standard library's inline code, in either library.
    let define = [(
        "CXXFLAGS",
        Some("-D_GLIBCXX_ASSERTIONS -D_LIBCPP_ENABLE_ASSERTIONS=1"),
    )];
    let with_define = objects_with(&define);
    assert!(
        with_define != reference,
        "{:?} did not reach the core",
        define
    );
    // Split as a shell splits words, quotes hold a flag together, a space
    // and all; a define with a space reaches the core whole.
    let quoted = [
        (
            "CXXFLAGS",
            Some("'-D_GLIBCXX_ASSERTIONS' \"-D_LIBCPP_ENABLE_ASSERTIONS=1\" '-DSULNOR_UNUSED=a b'"),
        ),
        ("CC_SHELL_ESCAPED_FLAGS", Some("1")),
    ];
    assert!(
        objects_with(&quoted) == with_define,
        "{:?} did not reach the core as its unquoted words do",
        quoted
    );
}

/// Builds the dependent in `dir` with `toolchain` and `environment`, asserts
/// that the annotation expanded to its string, and returns the library that
/// cargo reports it built.
fn assert_expands_with(
    toolchain: &support::Toolchain,
    dir: &Path,
    environment: &[Variable],
) -> PathBuf {
    let mut environment = environment.to_vec();
    // Tests only: prints the dependent as the annotation left it.
    environment.push(("RUSTC_BOOTSTRAP", Some("1")));
    let output = cargo_of(
        toolchain,
        dir,
        &[
            "rustc",
            "--lib",
            "--message-format=json",
            "--",
            "-Zunpretty=expanded",
        ],
        &environment,
    );
    let stdout = String::from_utf8_lossy(&output.stdout);
    assert!(
        output.status.success() && stdout.contains("#[doc = \"SULNOR_ANNOTATE: cpp_name=Answer\"]"),
        "{:?}: the dependent does not expand to its annotation:\n{}\n{}",
        environment,
        String::from_utf8_lossy(&output.stderr),
        stdout
    );
    support::reported_library(&stdout, "sulnor_annotate")
        .unwrap_or_else(|| panic!("cargo reported no library of sulnor_annotate:\n{}", stdout))
}

fn assert_expands(dir: &Path, environment: &[Variable]) -> PathBuf {
    assert_expands_with(&support::toolchain(), dir, environment)
}

fn on_path(program: &str) -> bool {
    env::var_os("PATH").map_or(false, |path| {
        env::split_paths(&path).any(|dir| dir.join(program).is_file())
    })
}

/// The linkers users set, by name: the programs they need and the
/// RUSTFLAGS that choose them.
const LINKERS: &[(&str, &[&str], &str)] = &[
    ("default", &[], ""),
    ("mold", &["mold"], "-Clink-arg=-fuse-ld=mold"),
    (
        "lld",
        &["clang", "ld.lld"],
        "-Clinker=clang -Clink-arg=-fuse-ld=lld",
    ),
    ("gold", &["ld.gold"], "-Clink-arg=-fuse-ld=gold"),
];

/// Every linker links the library the same way: it loads, expands, and
/// exports no C++ symbol. The linkers are those `SULNOR_TEST_LINKERS` names
/// (comma-separated; the toolchain matrix names them all), by default mold
/// when it is installed, the one whose link once ran out of memory.
#[cfg(target_os = "linux")]
#[test]
fn every_linker_links_the_library() {
    let requested = env::var("SULNOR_TEST_LINKERS").ok();
    let names: Vec<String> = match &requested {
        Some(list) => list
            .split(',')
            .map(|name| name.trim().to_string())
            .collect(),
        None if on_path("mold") => vec!["mold".to_string()],
        None => {
            let _ = writeln!(
                io::stderr(),
                "every_linker_links_the_library: skipped: mold is not installed"
            );
            return;
        }
    };
    let rustflags = env::var("RUSTFLAGS").unwrap_or_default();
    std::thread::scope(|scope| {
        for name in &names {
            let (_, programs, flags) = LINKERS
                .iter()
                .find(|linker| linker.0 == name.as_str())
                .unwrap_or_else(|| {
                    panic!("SULNOR_TEST_LINKERS names an unknown linker {:?}", name)
                });
            for program in programs.iter() {
                assert!(on_path(program), "{}: `{}` is not installed", name, program);
            }
            let rustflags = format!("{} {}", rustflags, flags);
            scope.spawn(move || {
                let dir = dependent(&format!("linker-{}", name), ANNOTATED);
                let library = assert_expands(&dir, &[("RUSTFLAGS", Some(rustflags.trim()))]);
                support::linkage::assert_cpp_runtime_inside(&library);
            });
        }
    });
}

/// Debian's packaged toolchain, the oldest the library supports, if it is
/// installed.
fn debian_toolchain() -> Option<support::Toolchain> {
    let (rustc, cargo) = (Path::new("/usr/bin/rustc"), Path::new("/usr/bin/cargo"));
    if !rustc.is_file() || !cargo.is_file() {
        return None;
    }
    Some(support::Toolchain::of(
        rustc.as_os_str().to_owned(),
        cargo.as_os_str().to_owned(),
    ))
}

/// Rust 1.63 exports every symbol of a proc-macro library, where newer rustc
/// keeps all but its table local; only the link line's `--exclude-libs` then
/// keeps the C++ runtime's and the core's C++ symbols inside. Run with
/// Debian's rustc (Debian: apt-get install rustc cargo) when it is
/// installed, as the test command does as root.
#[cfg(target_os = "linux")]
#[test]
fn the_oldest_rust_exports_no_cpp_symbol() {
    let toolchain = match debian_toolchain() {
        Some(toolchain) => toolchain,
        None => {
            let _ = writeln!(
                io::stderr(),
                "the_oldest_rust_exports_no_cpp_symbol: skipped: Debian's rustc and cargo are \
                 not installed"
            );
            return;
        }
    };
    let dir = dependent(&format!("oldest-rust-{}", toolchain.tag), ANNOTATED);
    let names = build_variables(&toolchain.host);
    // Its own cargo home would find no registry either: nothing is resolved.
    let library = assert_expands_with(&toolchain, &dir, &only(&[], &names));
    support::linkage::assert_cpp_runtime_inside(&library);
}

/// Whether `needle` occurs in `haystack`.
fn find_bytes(haystack: &[u8], needle: &[u8]) -> bool {
    haystack
        .windows(needle.len())
        .any(|window| window == needle)
}

/// The core that the repository's CMake build makes for other build
/// systems is linked, with its C++ runtime, and nothing is compiled: the
/// compiler named refuses to. A folder or an archive that is missing, an
/// archive that is no core, a core of another release or machine and a
/// relative path are each refused in one line, and so are settings the
/// prebuilt core cannot meet; the archive is watched.
#[cfg(target_os = "linux")]
#[test]
fn a_prebuilt_core_is_linked_without_compiling() {
    let dir = dependent("prebuilt", ANNOTATED);
    let names = build_variables(&support::toolchain().host);
    let build_dir = dir.join("core");
    let (package, build) = (
        support::package_dir().display().to_string(),
        build_dir.display().to_string(),
    );
    support::run_ok(Command::new("cmake").args([
        "-S",
        &package,
        "-B",
        &build,
        "-DSULNOR_CORE_ONLY=ON",
    ]));
    support::run_ok(Command::new("cmake").args(["--build", &build, "--config", "Release"]));
    let archive_name = "libsulnor_annotate_core.a";
    let core = fs::read(build_dir.join("lib").join(archive_name)).expect("read the built core");
    let compiler = dir.join("no-compile-c++");
    write_script(
        &compiler,
        "#!/bin/sh\nfor a; do [ \"$a\" = -c ] && { echo 'no-compile-c++: error: refuses -c' >&2; \
         exit 1; }; done\nexec c++ \"$@\"\n",
    );
    let compiler = compiler.display().to_string();
    // A folder of its own per case, holding `archive` under the core's name.
    let folder = |case: &str, archive: Option<&[u8]>| {
        let folder = dir.join("folders").join(case);
        let _ = fs::remove_dir_all(&folder);
        fs::create_dir_all(&folder).expect("create a core's folder");
        if let Some(bytes) = archive {
            fs::write(folder.join(archive_name), bytes).expect("write a core's archive");
        }
        folder.display().to_string()
    };
    let build_with = |folder: &str| {
        let setting = [
            ("SULNOR_ANNOTATE_CORE_LIB_DIR", Some(folder)),
            ("CXX", Some(compiler.as_str())),
        ];
        cargo(&dir, &["build"], &only(&setting, &names))
    };

    let good = folder("good", Some(&core));
    let setting = [
        ("SULNOR_ANNOTATE_CORE_LIB_DIR", Some(good.as_str())),
        ("CXX", Some(compiler.as_str())),
    ];
    let library = assert_expands(&dir, &only(&setting, &names));
    support::linkage::assert_cpp_runtime_inside(&library);
    // With no compiler to ask, the linker finds the static runtime itself.
    let disabled = [
        ("SULNOR_ANNOTATE_CORE_LIB_DIR", Some(good.as_str())),
        ("CC_FORCE_DISABLE", Some("1")),
        ("CXX", Some("sulnor-no-such-c++")),
    ];
    let library = assert_expands(&dir, &only(&disabled, &names));
    support::linkage::assert_cpp_runtime_inside(&library);

    // The same core, marked as of another release: the version's last
    // digit made a 9.
    let version = env!("CARGO_PKG_VERSION");
    let other_version = format!("{}9", &version[..version.len() - 1]);
    let mark = format!("sulnor_annotate core {} for", version);
    let at = core
        .windows(mark.len())
        .position(|window| window == mark.as_bytes())
        .expect("the core carries its mark");
    let mut other_release = core.clone();
    other_release[at + mark.len() - " for".len() - 1] = b'9';
    // And as one for another machine.
    let machine = format!(" on {} linux", std::env::consts::ARCH);
    let other_machine = String::from_utf8_lossy(&core)
        .replace(&machine, " on aarch64 linux")
        .into_bytes();
    assert!(
        other_machine != core,
        "the core's mark names no `{}`",
        machine
    );
    let cases: &[(String, String)] = &[
        (
            "/sulnor-no-such-folder".to_string(),
            "SULNOR_ANNOTATE_CORE_LIB_DIR=/sulnor-no-such-folder names no folder that can be \
             read"
                .to_string(),
        ),
        (
            folder("empty", None),
            "the core's archive in the folder that SULNOR_ANNOTATE_CORE_LIB_DIR names".to_string(),
        ),
        (
            folder("not-a-core", Some(b"!<arch>\n")),
            "is not a C++ core of sulnor_annotate".to_string(),
        ),
        (
            folder("other-machine", Some(&other_machine)),
            "for aarch64 linux, not for the host".to_string(),
        ),
        (
            "core/lib".to_string(),
            "SULNOR_ANNOTATE_CORE_LIB_DIR=core/lib is a relative path".to_string(),
        ),
        (
            folder("other-release", Some(&other_release)),
            format!(
                "is the C++ core of sulnor_annotate {}, not of this version",
                other_version
            ),
        ),
    ];
    for (folder, expected) in cases {
        let output = build_with(folder);
        let stderr = String::from_utf8_lossy(&output.stderr);
        assert!(
            !output.status.success()
                && build_script_error(&stderr)
                    .map_or(false, |line| line.contains(expected.as_str())),
            "{}: the build does not fail with one line holding `{}`:\n{}",
            folder,
            expected,
            stderr
        );
    }

    // Nothing is compiled, and the messages say what the compiler is asked,
    // and what the prebuilt core decided.
    // CMake compiles with the CXX of the environment, libc++ in some cells
    // of the toolchain matrix: the other library is the wrong one.
    let libcxx_core = find_bytes(&core, b" for libc++ on ");
    let (other, mismatch) = if libcxx_core {
        (
            "stdc++",
            "CXXSTDLIB=stdc++ links libstdc++, but the prebuilt core was compiled against libc++",
        )
    } else {
        (
            "c++",
            "CXXSTDLIB=c++ links libc++, but the prebuilt core was compiled against libstdc++",
        )
    };
    let settings_cases: &[(&[Variable], &str)] = &[
        (
            &[("CXX", Some("sulnor-no-such-c++"))],
            "to ask where the static archives of its C++ runtime are, which the prebuilt core \
             links",
        ),
        (&[("CXXSTDLIB", Some(other))], mismatch),
    ];
    for (setting, expected) in settings_cases {
        let mut setting = setting.to_vec();
        setting.push(("SULNOR_ANNOTATE_CORE_LIB_DIR", Some(good.as_str())));
        let output = cargo(&dir, &["build"], &only(&setting, &names));
        let stderr = String::from_utf8_lossy(&output.stderr);
        assert!(
            !output.status.success()
                && build_script_error(&stderr).map_or(false, |line| line.contains(expected)),
            "{:?}: the build does not fail with one line holding `{}`:\n{}",
            setting,
            expected,
            stderr
        );
    }

    // The archive replaced after a build that linked it runs the script again.
    let swapped = folder("swapped", Some(&core));
    let output = build_with(&swapped);
    assert!(
        output.status.success(),
        "the core does not link:\n{}",
        String::from_utf8_lossy(&output.stderr)
    );
    fs::write(Path::new(&swapped).join(archive_name), &other_release).expect("replace the core");
    let output = build_with(&swapped);
    assert!(
        !output.status.success(),
        "the replaced archive was not read again:\n{}",
        String::from_utf8_lossy(&output.stderr)
    );
}

/// Whether clang++ compiles against libc++ and has its static archive.
fn clang_has_libcxx() -> bool {
    let probe = Command::new("clang++")
        .args(["-stdlib=libc++", "-x", "c++", "-std=c++20", "-E", "-"])
        .stdin(std::process::Stdio::null())
        .output();
    probe.map_or(false, |output| output.status.success())
        && Command::new("clang++")
            .arg("-stdlib=libc++")
            .arg("-print-file-name=libc++.a")
            .output()
            .map_or(false, |output| {
                Path::new(String::from_utf8_lossy(&output.stdout).trim()).is_absolute()
            })
}

/// The C++ runtime linked is the one `CXXSTDLIB` names, else the one the
/// compiler compiles against, however the user names libc++; empty, none
/// is linked, and the user links one. A sanitizer in trap mode adds none. The libc++ rows need clang++ with
/// libc++ (Debian: apt-get install clang libc++-dev libc++abi-dev).
#[cfg(target_os = "linux")]
#[test]
fn the_runtime_is_the_one_cxxstdlib_or_the_compiler_names() {
    let libcxx = clang_has_libcxx();
    if !libcxx {
        let _ = writeln!(
            io::stderr(),
            "the_runtime_is_the_one_cxxstdlib_or_the_compiler_names: the libc++ rows are \
             skipped: clang++ has no libc++"
        );
    }
    // The setting, and whether the library carries its runtime inside.
    let cases: &[(&str, &[Variable], bool)] = &[
        ("stdcxx", &[("CXXSTDLIB", Some("stdc++"))], true),
        (
            "libcxx",
            &[
                ("CXX", Some("clang++ -stdlib=libc++")),
                ("CXXSTDLIB", Some("c++")),
            ],
            true,
        ),
        ("cxx", &[("CXX", Some("clang++ -stdlib=libc++"))], true),
        (
            "cxxflags",
            &[
                ("CXX", Some("clang++")),
                ("CXXFLAGS", Some("-stdlib=libc++")),
            ],
            true,
        ),
        // UndefinedBehaviorSanitizer's trap mode needs no runtime.
        (
            "ubsan-trap",
            &[(
                "CXXFLAGS",
                Some("-fsanitize=undefined -fsanitize-undefined-trap-on-error"),
            )],
            true,
        ),
        (
            "none",
            &[
                ("CXXSTDLIB", Some("")),
                ("RUSTFLAGS", Some("-Clink-arg=-lstdc++")),
            ],
            false,
        ),
    ];
    let names = build_variables(&support::toolchain().host);
    let names = &names;
    std::thread::scope(|scope| {
        for (case, setting, inside) in cases {
            let needs_libcxx = setting
                .iter()
                .any(|(_, value)| value.map_or(false, |v| v.contains("clang")));
            if needs_libcxx && !libcxx {
                continue;
            }
            scope.spawn(move || {
                let dir = dependent(&format!("runtime-{}", case), ANNOTATED);
                let library = assert_expands(&dir, &only(setting, names));
                if *inside {
                    support::linkage::assert_cpp_runtime_inside(&library);
                } else {
                    let needed = support::linkage::needed_libraries(&library);
                    assert!(
                        needed.iter().any(|name| name.starts_with("libstdc++.so")),
                        "{}: with CXXSTDLIB empty the library still carries a runtime: it \
                         needs {:?}",
                        case,
                        needed
                    );
                }
            });
        }
    });
}

/// libc++ is linked from where the compiler keeps it: Debian's `libc++.a`,
/// which holds libc++abi's objects, alone, even where the compiler finds no
/// `libc++abi.a` (a clang of another version than the system's libc++);
/// without a static `libc++.a`, the shared libc++ with a warning. The
/// compiler is clang++ behind a script that says where the archives are.
#[cfg(target_os = "linux")]
#[test]
fn libcxx_is_linked_from_where_its_archives_are() {
    if !clang_has_libcxx() {
        let _ = writeln!(
            io::stderr(),
            "libcxx_is_linked_from_where_its_archives_are: skipped: clang++ has no libc++"
        );
        return;
    }
    let dir = dependent("libcxx-archives", ANNOTATED);
    let names = build_variables(&support::toolchain().host);
    let output = Command::new("clang++")
        .args(["-stdlib=libc++", "-print-file-name=libc++.a"])
        .output()
        .expect("run clang++");
    let system_archive = PathBuf::from(String::from_utf8_lossy(&output.stdout).trim());
    // The system's libc++.a alone in a folder, nothing beside it.
    let lone = dir.join("lone-libcxx");
    fs::create_dir_all(&lone).expect("create the archive's folder");
    fs::copy(&system_archive, lone.join("libc++.a")).expect("copy libc++.a");
    let compiler = |case: &str, libcxx: &str| {
        let script = dir.join(format!("clang++-{}", case));
        write_script(
            &script,
            &format!(
                "#!/bin/sh\nfor a; do case \"$a\" in\n\
                 -print-file-name=libc++.a) echo '{}'; exit 0;;\n\
                 -print-file-name=libc++abi.a) echo libc++abi.a; exit 0;;\n\
                 esac; done\nexec clang++ -stdlib=libc++ \"$@\"\n",
                libcxx
            ),
        );
        script.display().to_string()
    };
    let (inside, shared) = (
        compiler("lone", &lone.join("libc++.a").display().to_string()),
        compiler("shared", "libc++.a"),
    );
    // libc++abi's members taken out of libc++.a and put beside it, as
    // distributions that package the two apart have them.
    let output = Command::new("clang++")
        .args(["-stdlib=libc++", "-print-file-name=libc++abi.a"])
        .output()
        .expect("run clang++");
    let system_abi = PathBuf::from(String::from_utf8_lossy(&output.stdout).trim());
    let split = dir.join("split-libcxx");
    fs::create_dir_all(&split).expect("create the archives' folder");
    fs::copy(&system_archive, split.join("libc++.a")).expect("copy libc++.a");
    fs::copy(&system_abi, split.join("libc++abi.a")).expect("copy libc++abi.a");
    let members = Command::new("ar")
        .arg("t")
        .arg(&system_abi)
        .output()
        .expect("run ar");
    let members = String::from_utf8_lossy(&members.stdout).into_owned();
    let mut remove = Command::new("ar");
    remove
        .arg("d")
        .arg(split.join("libc++.a"))
        .args(members.split_whitespace());
    assert!(
        remove.status().map_or(false, |status| status.success()),
        "ar d failed"
    );
    let beside = compiler("beside", &split.join("libc++.a").display().to_string());
    let warning = "sulnor_annotate links the shared libc++ (rustc then loads it with the macro)";
    for (script, static_runtime) in [(&inside, true), (&beside, true), (&shared, false)] {
        let environment = only(&[("CXX", Some(script.as_str()))], &names);
        let output = cargo(&dir, &["build"], &environment);
        let stderr = String::from_utf8_lossy(&output.stderr);
        assert!(
            output.status.success() && stderr.contains(warning) != static_runtime,
            "{}: the build fails, or its warning about the shared libc++ is {}:\n{}",
            script,
            if static_runtime { "there" } else { "missing" },
            stderr
        );
        let library = assert_expands(&dir, &environment);
        if static_runtime {
            support::linkage::assert_cpp_runtime_inside(&library);
        } else {
            let needed = support::linkage::needed_libraries(&library);
            assert!(
                needed.iter().any(|name| name.starts_with("libc++.so")),
                "the library does not link the shared libc++: it needs {:?}",
                needed
            );
        }
    }
}

/// Copies the files below `from` to `to`, folders included.
fn copy_tree(from: &Path, to: &Path) {
    fs::create_dir_all(to).unwrap_or_else(|e| panic!("create {:?}: {}", to, e));
    for entry in fs::read_dir(from).unwrap_or_else(|e| panic!("read {:?}: {}", from, e)) {
        let path = entry.expect("read a folder entry").path();
        let target = to.join(path.file_name().expect("a file name"));
        if path.is_dir() {
            copy_tree(&path, &target);
        } else {
            fs::copy(&path, &target).unwrap_or_else(|e| panic!("copy {:?}: {}", path, e));
        }
    }
}

/// The core is rebuilt when a header changes, and a C++ source that the
/// core's unit does not include, which would be linted but never compiled,
/// fails the build, naming it, in whichever folder of `src` it is added,
/// also to a library built before.
#[test]
fn the_core_follows_its_sources() {
    let package = support::e2e_dir()
        .join(&support::toolchain().tag)
        .join("dependents")
        .join("core-sources");
    let _ = fs::remove_dir_all(&package);
    for part in ["src", "build"] {
        copy_tree(&support::package_dir().join(part), &package.join(part));
    }
    for file in ["build.rs", "Cargo.toml"] {
        fs::copy(support::package_dir().join(file), package.join(file))
            .unwrap_or_else(|e| panic!("copy {}: {}", file, e));
    }
    let mut manifest = fs::read_to_string(package.join("Cargo.toml")).expect("read the manifest");
    // A package of its own, apart from the library's workspace.
    manifest.push_str("\n[workspace]\n");
    fs::write(package.join("Cargo.toml"), manifest).expect("write the manifest");
    let names = build_variables(&support::toolchain().host);
    let build = || cargo(&package, &["build"], &only(&[], &names));
    let object_time = || {
        let out_dir = build_ok(&package, &only(&[], &names));
        let core = out_dir.join("core.o");
        let metadata = fs::metadata(&core).unwrap_or_else(|e| panic!("read {:?}: {}", core, e));
        metadata.modified().expect("an object's time")
    };
    // The unit itself, edited alone.
    let built = object_time();
    let unit = package.join("build").join("core.cc");
    let mut text = fs::read_to_string(&unit).expect("read the core's unit");
    text.push_str("// edited\n");
    fs::write(&unit, text).expect("edit the core's unit");
    assert!(
        object_time() > built,
        "editing {:?} did not rebuild the core",
        unit
    );
    for folder in ["tokens", "rendering", "parsing", "annotations", "host"] {
        // Built (again after the last folder's failure), then a header of the
        // folder edited: the core is compiled again.
        let built = object_time();
        let header = fs::read_dir(package.join("src").join(folder))
            .expect("read a folder of src")
            .map(|entry| entry.expect("read a folder entry").path())
            .find(|path| path.extension().map_or(false, |e| e == "h"))
            .unwrap_or_else(|| panic!("no header in src/{}", folder));
        let mut text = fs::read_to_string(&header).expect("read a header");
        text.push_str("// edited\n");
        fs::write(&header, text).expect("edit a header");
        let rebuilt = object_time();
        assert!(
            rebuilt > built,
            "editing {:?} did not rebuild the core",
            header
        );

        // A source added beside it, after that build: the build fails.
        let stray = Path::new("src").join(folder).join("stray.cc");
        fs::write(package.join(&stray), "int stray() { return 1; }\n")
            .expect("write the stray source");
        let output = build();
        let stderr = String::from_utf8_lossy(&output.stderr);
        let expected = format!("the C++ source {} is not compiled", stray.display());
        assert!(
            !output.status.success() && stderr.contains(&expected),
            "a source left out of the unit does not fail the build with `{}`:\n{}",
            expected,
            stderr
        );
        fs::remove_file(package.join(&stray)).expect("remove the stray source");
    }
}

/// Rustdoc reads the annotation strings as Markdown, yet reports nothing in
/// them: its lints skip text whose span comes from a macro, and every token
/// of an annotation attribute carries the call site. A value with an HTML
/// tag, a link-like bracket and a bare URL, documented with every rustdoc
/// lint denied, shows that this holds (`invalid_html_tags` only fires on
/// toolchains newer than 1.63; the other two fire on every one).
#[test]
fn rustdoc_reports_nothing_in_the_annotation_strings() {
    let dir = dependent(
        "rustdoc_lints",
        "\
//! Values that would be HTML, a link and a bare URL in the crate's own docs.

/// A string.
#[sulnor_annotate::cpp_layout_equivalent(cpp_type = \"::std::string\", include_path = \"<string>\")]
pub struct CppString;

/// Four integers.
#[sulnor_annotate::cpp_layout_equivalent(cpp_type = \"int[4]\", include_path = \"<cstdint>\")]
pub struct Four;

/// A bridged type.
#[sulnor_annotate::cpp_bridge(
    cpp_type = \"Bridged\",
    bridge_abi_cpp = \"https://example.com/abi/cpp\",
    bridge_abi_rust = \"https://example.com/abi/rust\"
)]
pub struct Bridged;
",
    );
    let output = cargo(
        &dir,
        &["doc", "--no-deps"],
        &[("RUSTDOCFLAGS", Some("-D warnings -W rustdoc::all"))],
    );
    let stderr = String::from_utf8_lossy(&output.stderr);
    assert!(
        output.status.success(),
        "rustdoc reported something in the annotation strings:\n{}",
        stderr
    );
    for (page, value) in [
        ("struct.CppString.html", "include_path=<string>"),
        ("struct.Four.html", "cpp_type=int[4]"),
        (
            "struct.Bridged.html",
            "bridge_abi_cpp=https://example.com/abi/cpp",
        ),
    ] {
        let path = dir.join("target/doc/user").join(page);
        let html = fs::read_to_string(&path).unwrap_or_else(|e| panic!("read {:?}: {}", path, e));
        assert!(
            html.contains(&format!("SULNOR_ANNOTATE: {}", value)),
            "{} lacks `{}`:\n{}",
            page,
            value,
            html
        );
    }
}

/// Docs of an annotated item that rustdoc's link and code-block lints and
/// clippy's `derivable_impls` would report on an unannotated one; `ATTR`
/// stands for the annotation.
const UNCHECKED_DOCS: &str = "\
//! An annotated item's own docs.

/// Links to [`missing_one`], to [`D`](D) and to the private [`hidden`]; see
/// https://example.com/bare and an unclosed <b> tag.
///
/// ```
/// ```
///
/// ```
/// a + 0 = a   \u{2200} a
/// ```
ATTR
pub fn f() {
    hidden()
}

fn hidden() {}

/// A tuple of one byte.
pub struct D(pub u8);

ATTR
impl Default for D {
    fn default() -> Self {
        D(0)
    }
}
";

/// The codes of the warnings that cargo reports for the dependent itself,
/// sorted.
fn warning_codes(output: &Output) -> Vec<String> {
    let mut codes: Vec<String> = String::from_utf8_lossy(&output.stdout)
        .lines()
        .filter_map(|line| json::parse(line).ok())
        .filter(|m| m.get("reason").and_then(Json::as_str) == Some("compiler-message"))
        .filter(|m| {
            m.get("target")
                .and_then(|t| t.get("name"))
                .and_then(Json::as_str)
                == Some("user")
        })
        .filter_map(|m| {
            let message = m.get("message")?;
            if message.get("level").and_then(Json::as_str) != Some("warning") {
                return None;
            }
            let code = message.get("code")?.get("code")?.as_str()?;
            Some(code.to_string())
        })
        .collect();
    codes.sort();
    codes
}

/// Rustdoc leaves an annotated item's own docs unchecked, on 1.63 for bare
/// URLs too, and clippy's `derivable_impls` an annotated `impl Default`;
/// `cfg_attr(not(doc), …)` and `cfg_attr(not(clippy), …)` bring them back,
/// and rustdoc's page then lacks the strings.
#[test]
fn the_lints_an_annotation_silences_come_back_outside_its_run() {
    let toolchain = support::toolchain();
    let current = toolchain.at_least(1, 95);
    let old = !toolchain.at_least(1, 64);
    if !current && !old {
        let _ = writeln!(
            io::stderr(),
            "the_lints_an_annotation_silences_come_back_outside_its_run: skipped: measured on \
             rustc 1.63 and on 1.95 or newer only"
        );
        return;
    }
    let kept: &[&str] = if current {
        &["rustdoc::bare_urls", "rustdoc::invalid_html_tags"]
    } else {
        &[]
    };
    let all: &[&str] = if current {
        &[
            "rustdoc::bare_urls",
            "rustdoc::broken_intra_doc_links",
            "rustdoc::invalid_html_tags",
            "rustdoc::invalid_rust_codeblocks",
            "rustdoc::invalid_rust_codeblocks",
            "rustdoc::private_intra_doc_links",
            "rustdoc::redundant_explicit_links",
        ]
    } else {
        &[
            "rustdoc::bare_urls",
            "rustdoc::broken_intra_doc_links",
            "rustdoc::invalid_rust_codeblocks",
            "rustdoc::invalid_rust_codeblocks",
            "rustdoc::private_intra_doc_links",
        ]
    };
    let dir = dependent("unchecked_docs", "");
    let page = dir.join("target/doc/user/fn.f.html");
    let with = |attribute: &str| {
        let source = UNCHECKED_DOCS.replace("ATTR", attribute);
        fs::write(dir.join("src").join("lib.rs"), source).expect("write the dependent's lib.rs");
    };
    // Warnings as they come, whatever flags the tests run with (the matrix
    // denies warnings).
    let as_they_come: &[Variable] = &[("RUSTFLAGS", None), ("RUSTDOCFLAGS", None)];
    // The codes of the warnings that `arguments` report with `attribute` on
    // the items.
    let warnings = |arguments: &[&str], attribute: &str| {
        with(attribute);
        let output = cargo(&dir, arguments, as_they_come);
        assert!(
            output.status.success(),
            "cargo {} with {}:\n{}",
            arguments[0],
            attribute,
            String::from_utf8_lossy(&output.stderr)
        );
        warning_codes(&output)
    };
    for (attribute, expected, strings_on_page) in [
        ("#[sulnor_annotate::must_bind]", kept, true),
        (
            "#[cfg_attr(not(doc), sulnor_annotate::must_bind)]",
            all,
            false,
        ),
    ] {
        assert_eq!(
            warnings(&["doc", "--no-deps", "--message-format=json"], attribute),
            expected,
            "cargo doc with {}",
            attribute
        );
        let html = fs::read_to_string(&page).unwrap_or_else(|e| panic!("read {:?}: {}", page, e));
        assert_eq!(
            html.contains("SULNOR_ANNOTATE: must_bind="),
            strings_on_page,
            "{}",
            attribute
        );
    }
    // `clippy 0.1.<minor> (…)`: one of another toolchain, which rustup may put
    // on PATH, cannot read this one's libraries.
    let clippy = Command::new(&toolchain.cargo)
        .args(["clippy", "--version"])
        .output()
        .map_or(false, |output| {
            let version = String::from_utf8_lossy(&output.stdout);
            output.status.success()
                && version.starts_with(&format!("clippy 0.1.{} ", toolchain.minor))
        });
    if !clippy {
        let _ = writeln!(
            io::stderr(),
            "the_lints_an_annotation_silences_come_back_outside_its_run: the clippy part is \
             skipped: this toolchain has no clippy of its own"
        );
        return;
    }
    for (attribute, expected) in [
        ("#[sulnor_annotate::must_bind]", &[][..]),
        (
            "#[cfg_attr(not(clippy), sulnor_annotate::must_bind)]",
            &["clippy::derivable_impls"][..],
        ),
    ] {
        assert_eq!(
            warnings(&["clippy", "--message-format=json"], attribute),
            expected,
            "cargo clippy with {}",
            attribute
        );
    }
}
