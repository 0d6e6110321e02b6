//! A dependent crate built by the real cargo, as a user's project builds the
//! library: its documentation as docs.rs makes it and with every rustdoc
//! lint denied, with the linkers and C++ setups users choose, a C++ core that
//! the compiler could not load, which must fail the library's own build, and
//! build failures that must name their cause.
//!
//! Each case builds the library again, in a target directory of its own (so
//! the cases run side by side), with the toolchain that runs the tests.

mod support;

use std::env;
use std::fs;
use std::io::{self, Write};
use std::path::{Path, PathBuf};
use std::process::{Command, Output};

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
fn cargo(dir: &PathBuf, arguments: &[&str], environment: &[Variable]) -> Output {
    let toolchain = support::toolchain();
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
    let output = cargo(
        &dir,
        &["build"],
        &[("CXXFLAGS", Some("-fsanitize=address"))],
    );
    let stderr = String::from_utf8_lossy(&output.stderr);
    assert!(
        !output.status.success(),
        "a core built for AddressSanitizer linked and loaded:\n{}",
        stderr
    );
    assert!(
        stderr.contains("could not compile `sulnor_annotate`"),
        "the failure is not in the library's own build:\n{}",
        stderr
    );
    assert!(
        stderr.contains("undefined reference to `__asan_")
            || stderr.contains("undefined symbol: __asan_"),
        "the failure names no symbol of the sanitizer's runtime:\n{}",
        stderr
    );
    assert!(
        !stderr.contains("E0463") && !stderr.contains("can't find crate"),
        "the dependent was compiled against a library it cannot load:\n{}",
        stderr
    );
}

/// Each failure names what is wrong, and only a compiler that is really the
/// wrong one is met with advice about the compiler.
#[test]
fn build_failures_name_their_cause() {
    let dir = dependent("messages", ANNOTATED);
    // The variable and its value, text the message has, and text it must
    // not have.
    let cases: &[(&str, &str, &str, &str)] = &[
        // An archiver that does not exist is not a missing compiler.
        (
            "AR",
            "sulnor-no-such-ar",
            "cannot find the archiver `sulnor-no-such-ar` (from AR=sulnor-no-such-ar)",
            "Set CXX",
        ),
        // Nor is one that fails after the compiler has done its part.
        (
            "AR",
            "false",
            "into libsulnor_annotate_core.a: the archiver failed",
            "Set CXX",
        ),
        // A plain CXX is what a cross build sets for its target; the
        // macro's core is built for the host.
        (
            "CXX",
            "sulnor-no-such-c++",
            "in such a build set HOST_CXX",
            "",
        ),
        // Whoever set HOST_CXX already named a compiler for the host.
        (
            "HOST_CXX",
            "sulnor-no-such-c++",
            "with the compiler `sulnor-no-such-c++`",
            "HOST_CXX (or",
        ),
    ];
    for (variable, value, expected, unexpected) in cases {
        // cc prefers HOST_<variable> to the bare one.
        let bare = variable.trim_start_matches("HOST_");
        let host_variable = format!("HOST_{}", bare);
        let mut environment = vec![(*variable, Some(*value))];
        if *variable == bare {
            environment.push((&host_variable, None));
        }
        let output = cargo(&dir, &["build"], &environment);
        let stderr = String::from_utf8_lossy(&output.stderr);
        assert!(
            !output.status.success()
                && stderr.contains(expected)
                && (unexpected.is_empty() || !stderr.contains(unexpected)),
            "{}={}: the build does not fail with `{}`{}:\n{}",
            variable,
            value,
            expected,
            if unexpected.is_empty() {
                String::new()
            } else {
                format!(" alone, without `{}`", unexpected)
            },
            stderr
        );
    }
}

/// The C++ objects of the dependent's build of the library, by file name.
fn core_objects(dir: &Path) -> Vec<(String, Vec<u8>)> {
    let build = dir.join("target/debug/build");
    let mut objects = Vec::new();
    for entry in fs::read_dir(&build).unwrap_or_else(|e| panic!("read {:?}: {}", build, e)) {
        let out = entry.expect("read a build folder").path().join("out");
        for file in fs::read_dir(&out).into_iter().flatten() {
            let path = file.expect("read a build output").path();
            if path.extension().map_or(false, |e| e == "o") {
                let name = path.file_name().unwrap().to_string_lossy().into_owned();
                objects.push((name, fs::read(&path).expect("read an object")));
            }
        }
    }
    objects.sort();
    objects
}

/// The core runs inside the compiler: optimised and without debug
/// information whatever the user's CXXFLAGS say, so a dependent gets the
/// same objects with a `-O0 -g` or an `-O3` as without flags.
#[test]
fn cxxflags_leave_the_core_as_it_is() {
    let dir = dependent("cxxflags", ANNOTATED);
    let mut reference = None;
    for flags in [None, Some("-O0 -g"), Some("-O3")] {
        let output = cargo(
            &dir,
            &["build"],
            &[("CXXFLAGS", flags), ("HOST_CXXFLAGS", None)],
        );
        assert!(
            output.status.success(),
            "CXXFLAGS={:?}: the build failed:\n{}",
            flags,
            String::from_utf8_lossy(&output.stderr)
        );
        let objects = core_objects(&dir);
        assert!(!objects.is_empty(), "no C++ objects below {:?}", dir);
        match &reference {
            None => reference = Some(objects),
            Some(reference) => assert!(
                *reference == objects,
                "CXXFLAGS={:?} changed the core's objects",
                flags
            ),
        }
    }
}

/// Builds the dependent in `dir` with `environment`, asserts that the
/// annotation expanded to its string, and returns the library built.
fn assert_expands(dir: &Path, environment: &[Variable]) -> PathBuf {
    let mut environment = environment.to_vec();
    // Tests only: prints the dependent as the annotation left it.
    environment.push(("RUSTC_BOOTSTRAP", Some("1")));
    let output = cargo(
        &dir.to_path_buf(),
        &["rustc", "--lib", "--", "-Zunpretty=expanded"],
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
    let deps = dir.join("target/debug/deps");
    fs::read_dir(&deps)
        .unwrap_or_else(|e| panic!("read {:?}: {}", deps, e))
        .map(|entry| entry.expect("read a dependency").path())
        .find(|path| {
            let name = path.file_name().unwrap().to_string_lossy();
            name.starts_with("libsulnor_annotate-") && name.ends_with(".so")
        })
        .unwrap_or_else(|| panic!("no libsulnor_annotate-*.so in {:?}", deps))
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

/// Without `CXXSTDLIB`, the C++ runtime linked is the one the compiler
/// compiles against, however the user names libc++. Needs clang++ with
/// libc++ (Debian: apt-get install clang libc++-dev libc++abi-dev).
#[cfg(target_os = "linux")]
#[test]
fn libcxx_named_in_cxx_or_cxxflags_is_linked() {
    let probe = Command::new("clang++")
        .args(["-stdlib=libc++", "-x", "c++", "-std=c++20", "-E", "-"])
        .stdin(std::process::Stdio::null())
        .output();
    let libcxx = probe.map_or(false, |output| output.status.success())
        && Command::new("clang++")
            .arg("-stdlib=libc++")
            .arg("-print-file-name=libc++.a")
            .output()
            .map_or(false, |output| {
                Path::new(String::from_utf8_lossy(&output.stdout).trim()).is_absolute()
            });
    if !libcxx {
        let _ = writeln!(
            io::stderr(),
            "libcxx_named_in_cxx_or_cxxflags_is_linked: skipped: clang++ has no libc++"
        );
        return;
    }
    let cases: [(&str, &[Variable]); 2] = [
        ("cxx", &[("CXX", Some("clang++ -stdlib=libc++"))]),
        (
            "cxxflags",
            &[
                ("CXX", Some("clang++")),
                ("CXXFLAGS", Some("-stdlib=libc++")),
            ],
        ),
    ];
    std::thread::scope(|scope| {
        for (case, setting) in cases {
            scope.spawn(move || {
                let dir = dependent(&format!("libcxx-{}", case), ANNOTATED);
                let mut environment = setting.to_vec();
                for variable in ["CXXSTDLIB", "HOST_CXXSTDLIB", "HOST_CXX", "HOST_CXXFLAGS"] {
                    environment.push((variable, None));
                }
                if setting.len() == 1 {
                    environment.push(("CXXFLAGS", None));
                }
                let library = assert_expands(&dir, &environment);
                support::linkage::assert_cpp_runtime_inside(&library);
            });
        }
    });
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

/// A C++ source that the core's unit does not include would be linted but
/// never compiled: the library's build names it instead.
#[test]
fn a_source_left_out_of_the_unit_fails_the_build() {
    let package = support::e2e_dir()
        .join(&support::toolchain().tag)
        .join("dependents")
        .join("stray-source");
    let _ = fs::remove_dir_all(&package);
    for part in ["src", "build"] {
        copy_tree(&support::package_dir().join(part), &package.join(part));
    }
    for file in ["build.rs", "Cargo.toml"] {
        fs::copy(support::package_dir().join(file), package.join(file))
            .unwrap_or_else(|e| panic!("copy {}: {}", file, e));
    }
    let stray = Path::new("src").join("tokens").join("stray.cc");
    fs::write(package.join(&stray), "int stray() { return 1; }\n").expect("write the stray source");
    let mut manifest = fs::read_to_string(package.join("Cargo.toml")).expect("read the manifest");
    // A package of its own, apart from the library's workspace.
    manifest.push_str("\n[workspace]\n");
    fs::write(package.join("Cargo.toml"), manifest).expect("write the manifest");
    let output = cargo(&package, &["build"], &[]);
    let stderr = String::from_utf8_lossy(&output.stderr);
    let expected = format!("the C++ source {} is not compiled", stray.display());
    assert!(
        !output.status.success() && stderr.contains(&expected),
        "a source left out of the unit does not fail the build with `{}`:\n{}",
        expected,
        stderr
    );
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
