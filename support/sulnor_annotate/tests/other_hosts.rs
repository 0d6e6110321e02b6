//! The library's build script run as cargo runs it for hosts that this
//! machine is not: Windows with MSVC, which links a core that another build
//! compiled, and Windows with MinGW-w64, whose core is cross-compiled here
//! and whose proc-macro DLL Debian's rustc for `x86_64-pc-windows-gnu` links
//! from the lines the script printed.

mod support;

use std::fs;
use std::path::PathBuf;
use std::process::{Command, Output};
use std::sync::Mutex;

/// The library's build script, compiled for this machine, as cargo would
/// before running it; once for all the tests, which run side by side.
fn build_script() -> PathBuf {
    static BUILT: Mutex<Option<PathBuf>> = Mutex::new(None);
    let mut built = BUILT.lock().unwrap_or_else(|e| e.into_inner());
    if let Some(script) = built.as_ref() {
        return script.clone();
    }
    let dir = support::e2e_dir()
        .join(support::toolchain().tag)
        .join("other-hosts");
    fs::create_dir_all(&dir).expect("create the build script's folder");
    let script = dir.join("build-script");
    let output = Command::new(support::toolchain().rustc)
        .args([
            "--edition",
            "2021",
            "--crate-name",
            "build_script_build",
            "-o",
        ])
        .arg(&script)
        .arg(support::package_dir().join("build.rs"))
        .output()
        .expect("run rustc");
    assert!(
        output.status.success(),
        "the build script does not compile:\n{}",
        String::from_utf8_lossy(&output.stderr)
    );
    *built = Some(script.clone());
    script
}

/// A host as cargo describes it to a build script.
struct Host {
    triple: &'static str,
    env: &'static str,
}

const MSVC: Host = Host {
    triple: "x86_64-pc-windows-msvc",
    env: "msvc",
};

const WINDOWS_GNU: Host = Host {
    triple: support::windows_gnu::TARGET,
    env: "gnu",
};

/// Runs the build script for `host` in a fresh output folder `case`, with
/// only the variables of `setting` among those the C++ build reads.
fn run_for(host: &Host, case: &str, setting: &[(&str, &str)]) -> Output {
    let out_dir = support::e2e_dir()
        .join(support::toolchain().tag)
        .join("other-hosts")
        .join(case);
    let _ = fs::remove_dir_all(&out_dir);
    fs::create_dir_all(&out_dir).expect("create the output folder");
    let mut command = Command::new(build_script());
    command.current_dir(support::package_dir());
    for (name, _) in std::env::vars() {
        let read = [
            "CXX",
            "CXXFLAGS",
            "AR",
            "CXXSTDLIB",
            "CRATE_CC",
            "CC_",
            "SULNOR_",
            "RUSTC_WRAPPER",
        ];
        if read.iter().any(|prefix| name.contains(prefix)) {
            command.env_remove(name);
        }
    }
    command
        .env("TARGET", host.triple)
        .env("HOST", host.triple)
        .env("OUT_DIR", &out_dir)
        .env("CARGO_MANIFEST_DIR", support::package_dir())
        .env("CARGO_CFG_TARGET_OS", "windows")
        .env("CARGO_CFG_TARGET_FAMILY", "windows")
        .env("CARGO_CFG_TARGET_ENV", host.env)
        .env("CARGO_CFG_TARGET_ARCH", "x86_64")
        .env("CARGO_CFG_TARGET_POINTER_WIDTH", "64")
        .envs(setting.iter().copied());
    command.output().expect("run the build script")
}

/// The `cargo:` lines that tell rustc what to link.
fn link_lines(output: &Output) -> Vec<String> {
    String::from_utf8_lossy(&output.stdout)
        .lines()
        .filter(|line| line.starts_with("cargo:rustc-link"))
        .map(String::from)
        .collect()
}

/// A folder holding a stand-in for the archive that MSVC's tools make of
/// the core: an MSVC library cannot be built on this machine, and the build
/// script reads only the core's mark in it, which MSVC's objects carry as
/// any other compiler's do.
fn msvc_core(case: &str, mark: &str) -> PathBuf {
    let dir = support::e2e_dir()
        .join(support::toolchain().tag)
        .join("other-hosts")
        .join(format!("{}-core", case));
    fs::create_dir_all(&dir).expect("create the core's folder");
    let mut bytes = b"!<arch>\n".to_vec();
    bytes.extend_from_slice(mark.as_bytes());
    bytes.push(0);
    fs::write(dir.join("sulnor_annotate_core.lib"), bytes).expect("write the core's archive");
    dir
}

/// A compiler that records that it ran, and fails.
fn recording_compiler(case: &str) -> (PathBuf, PathBuf) {
    let dir = support::e2e_dir()
        .join(support::toolchain().tag)
        .join("other-hosts")
        .join(format!("{}-compiler", case));
    fs::create_dir_all(&dir).expect("create the compiler's folder");
    let log = dir.join("ran.log");
    let _ = fs::remove_file(&log);
    let compiler = dir.join("c++");
    fs::write(
        &compiler,
        format!("#!/bin/sh\necho \"$@\" >> '{}'\nexit 1\n", log.display()),
    )
    .expect("write the compiler");
    let made = Command::new("chmod").arg("+x").arg(&compiler).status();
    assert!(
        made.map_or(false, |status| status.success()),
        "chmod +x {:?}",
        compiler
    );
    (compiler, log)
}

fn version() -> &'static str {
    env!("CARGO_PKG_VERSION")
}

/// On an MSVC host nothing is compiled: a core that another build made is
/// linked with no GNU linker flag and no C++ runtime (MSVC's objects name
/// their own), and without one the build says in one line how to make it.
#[test]
fn an_msvc_host_links_a_prebuilt_core() {
    let (compiler, log) = recording_compiler("msvc");
    let compiler = compiler.display().to_string();

    let output = run_for(&MSVC, "msvc-none", &[("CXX", &compiler)]);
    let stderr = String::from_utf8_lossy(&output.stderr);
    let expected = "error: sulnor_annotate compiles its C++ core with GNU-style compilers only, \
                    and this host, x86_64-pc-windows-msvc, uses MSVC: build the core with CMake";
    assert!(
        !output.status.success()
            && stderr.lines().count() == 1
            && stderr.contains(expected)
            && stderr.contains("-DSULNOR_CORE_ONLY=ON")
            && stderr.contains("set SULNOR_ANNOTATE_CORE_LIB_DIR to the absolute path of core/lib, the folder that holds sulnor_annotate_core.lib"),
        "without a prebuilt core the build does not fail with one line saying how to make one:\n{}",
        stderr
    );

    let core = msvc_core(
        "msvc",
        &format!(
            "sulnor_annotate core {} for msvc on x86_64 windows",
            version()
        ),
    );
    let output = run_for(
        &MSVC,
        "msvc-prebuilt",
        &[
            ("CXX", &compiler),
            ("SULNOR_ANNOTATE_CORE_LIB_DIR", &core.display().to_string()),
        ],
    );
    assert!(
        output.status.success(),
        "a prebuilt core does not build:\n{}",
        String::from_utf8_lossy(&output.stderr)
    );
    let expected = vec![
        format!("cargo:rustc-link-search=native={}", core.display()),
        "cargo:rustc-link-lib=static=sulnor_annotate_core".to_string(),
    ];
    assert_eq!(link_lines(&output), expected, "the link lines for MSVC");
    assert!(
        !log.exists(),
        "a compiler ran: {:?}",
        fs::read_to_string(&log)
    );

    // A core of another runtime or release never reaches rustc.
    let cases = [
        (
            format!(
                "sulnor_annotate core {} for libstdc++ on x86_64 windows",
                version()
            ),
            "was compiled for another C++ runtime than this host's, x86_64-pc-windows-msvc",
        ),
        (
            format!(
                "sulnor_annotate core {} for msvc on aarch64 windows",
                version()
            ),
            "for aarch64 windows, not for the host, x86_64-pc-windows-msvc",
        ),
        (
            "sulnor_annotate core 0.0.1 for msvc on x86_64 windows".to_string(),
            "is the C++ core of sulnor_annotate 0.0.1, not of this version",
        ),
    ];
    for (mark, expected) in &cases {
        let core = msvc_core("msvc-wrong", mark);
        let output = run_for(
            &MSVC,
            "msvc-wrong",
            &[("SULNOR_ANNOTATE_CORE_LIB_DIR", &core.display().to_string())],
        );
        let stderr = String::from_utf8_lossy(&output.stderr);
        assert!(
            !output.status.success() && stderr.contains(expected) && link_lines(&output).is_empty(),
            "{}: the build does not refuse it with `{}`:\n{}",
            mark,
            expected,
            stderr
        );
    }
}

/// On a Windows host with MinGW-w64 the core is compiled with its g++, and
/// the C++ runtime goes into the DLL: linked from the lines the build script
/// printed, by Debian's rustc for that target, the DLL imports no runtime
/// DLL and exports no C++ symbol. Needs Debian's `rustc`,
/// `libstd-rust-dev-windows` and `g++-mingw-w64-x86-64-posix`, which the
/// test command installs as root.
#[test]
fn a_windows_gnu_host_links_the_runtime_into_the_dll() {
    let missing = support::windows_gnu::missing_packages();
    if !missing.is_empty() {
        eprintln!(
            "a_windows_gnu_host_links_the_runtime_into_the_dll: skipped: not installed: {}",
            missing.join(" ")
        );
        return;
    }
    let output = run_for(
        &WINDOWS_GNU,
        "windows-gnu",
        &[("CXX", support::windows_gnu::CXX)],
    );
    let stdout = String::from_utf8_lossy(&output.stdout);
    assert!(
        output.status.success(),
        "the build script fails for {}:\n{}\n{}",
        WINDOWS_GNU.triple,
        stdout,
        String::from_utf8_lossy(&output.stderr)
    );
    let arguments = support::windows_gnu::link_arguments(&stdout);
    assert!(
        arguments.iter().any(|argument| argument == "static=stdc++")
            && !arguments
                .iter()
                .any(|argument| argument.contains("-z,defs")),
        "the link lines for {} do not link libstdc++ statically, or pass an option only ELF \
         linkers know: {:?}",
        WINDOWS_GNU.triple,
        arguments
    );
    let dll_dir = support::e2e_dir()
        .join(support::toolchain().tag)
        .join("other-hosts")
        .join("windows-gnu-dll");
    let _ = fs::remove_dir_all(&dll_dir);
    fs::create_dir_all(&dll_dir).expect("create the DLL's folder");
    let dll = support::windows_gnu::build_dll(&dll_dir, &arguments);
    support::windows_gnu::assert_cpp_runtime_inside(&dll);
}
