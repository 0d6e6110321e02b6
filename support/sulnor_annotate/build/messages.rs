// The build's messages to the user, each one line that names the step that
// failed, the tool and the variable that chose it, and what to do.
//
// Every message is a template whose `{}` take texts in order (`fill`): the
// build script is compiled in every clean build, and one function that
// fills templates costs less to compile than a formatting call per message.

use super::{Host, Probe, Setting, Settings, StdLib, Tool};
use std::fmt::{Display, Write};
use std::io;
use std::path::Path;

/// `template` with each `{}` replaced by the next of `values`.
fn fill(template: &str, values: &[&dyn Display]) -> String {
    let mut text = String::with_capacity(template.len() + 64);
    let mut rest = template;
    for value in values {
        let at = super::find(rest.as_bytes(), b"{}").unwrap_or(rest.len());
        text.push_str(&rest[..at]);
        let _ = write!(text, "{}", value);
        rest = rest.get(at + 2..).unwrap_or("");
    }
    text.push_str(rest);
    text
}

/// The oldest compilers and standard libraries that build and pass the tests.
const REQUIRED_COMPILERS: &str = "g++ 11, clang++ 13 with libstdc++, clang++ with libc++ 13 \
     as CXX=\"clang++ -stdlib=libc++\", or newer";

/// How another build makes the core that `SULNOR_ANNOTATE_CORE_LIB_DIR`
/// names, `archive` in the folder it names.
fn prebuilt_recipe(archive: &str) -> String {
    let crate_dir = std::env::var("CARGO_MANIFEST_DIR").unwrap_or_default();
    fill(
        "build the core with CMake (`cmake -S {} -B core -DSULNOR_CORE_ONLY=ON`, then \
         `cmake --build core --config Release`) and set SULNOR_ANNOTATE_CORE_LIB_DIR to the \
         absolute path of core/lib, the folder that holds {}",
        &[&crate_dir, &archive],
    )
}

/// "the C++ compiler `…` (where it came from, with the user's flags)".
fn compiler(settings: &Settings) -> String {
    let flags = match &settings.flags.setting {
        Some(setting) => fill(", with {}", &[&setting.text()]),
        None => String::new(),
    };
    let tool = &settings.compiler;
    fill(
        "the C++ compiler `{}` ({}{})",
        &[&tool.text(), &tool.origin, &flags],
    )
}

/// Whether the user's flags come from a plain `CXXFLAGS`, which a cross
/// build sets for its target.
fn plain_cxxflags(settings: &Settings) -> bool {
    match &settings.flags.setting {
        Some(setting) => setting.name == "CXXFLAGS",
        None => false,
    }
}

/// Where the user's flags may be meant for the target: how to give the
/// host its own.
fn host_flags_advice(settings: &Settings) -> &'static str {
    if plain_cxxflags(settings) {
        "; flags meant for the target belong in CXXFLAGS_<target>: set HOST_CXXFLAGS to the \
         host's (empty for none)"
    } else {
        ""
    }
}

/// How to name a compiler for the host.
fn host_compiler_advice(host: &Host) -> String {
    fill(
        "set HOST_CXX or CXX_{} to one for the host, {}",
        &[&host.underscored(), &host.triple],
    )
}

/// The file name of `archive`.
fn file_name(archive: &Path) -> String {
    archive
        .file_name()
        .unwrap_or_default()
        .to_string_lossy()
        .into_owned()
}

pub(super) fn msvc_needs_a_prebuilt_core(host: &Host) -> String {
    fill(
        "sulnor_annotate compiles its C++ core with GNU-style compilers only, and this host, \
         {}, uses MSVC: {}",
        &[&host.triple, &prebuilt_recipe("sulnor_annotate_core.lib")],
    )
}

pub(super) fn compiler_disabled() -> String {
    fill(
        "CC_FORCE_DISABLE is set, so the C++ core of sulnor_annotate is not compiled here: {}",
        &[&prebuilt_recipe("libsulnor_annotate_core.a")],
    )
}

pub(super) fn prebuilt_folder_relative(variable: &str, dir: &Path) -> String {
    fill(
        "{}={} is a relative path, which the build script, run in the folder of \
         sulnor_annotate's sources, would not read where you meant: give the absolute path of \
         the folder that holds the core's archive",
        &[&variable, &dir.display()],
    )
}

/// The folder or the archive that `variable` names, missing or unreadable.
pub(super) fn prebuilt_unreadable(variable: &str, archive: &Path, error: &io::Error) -> String {
    let dir = archive.parent().unwrap_or(archive);
    if !dir.is_dir() {
        return fill(
            "{}={} names no folder that can be read ({}): name the folder that holds the \
             core's archive",
            &[&variable, &dir.display(), error],
        );
    }
    fill(
        "cannot read {}, the core's archive in the folder that {} names: {}; {}",
        &[
            &archive.display(),
            &variable,
            error,
            &prebuilt_recipe(&file_name(archive)),
        ],
    )
}

pub(super) fn not_a_core(archive: &Path) -> String {
    fill(
        "{} is not a C++ core of sulnor_annotate: it lacks the core's mark; {}",
        &[&archive.display(), &prebuilt_recipe(&file_name(archive))],
    )
}

pub(super) fn core_of_another_version(archive: &Path, version: &str) -> String {
    fill(
        "{} is the C++ core of sulnor_annotate {}, not of this version, {}: build it from this \
         version's sources",
        &[&archive.display(), &version, &super::library_version()],
    )
}

pub(super) fn core_for_another_machine(
    archive: &Path,
    arch: &str,
    os: &str,
    host: &Host,
) -> String {
    fill(
        "{} is the C++ core of sulnor_annotate for {} {}, not for the host, {}: a proc macro runs \
         inside the Rust compiler, so its core is built for the host also in a cross build",
        &[&archive.display(), &arch, &os, &host.triple],
    )
}

pub(super) fn prebuilt_for_another_runtime(archive: &Path, host: &Host) -> String {
    fill(
        "{} was compiled for another C++ runtime than this host's, {}: compile it with the \
         host's C++ compiler",
        &[&archive.display(), &host.triple],
    )
}

pub(super) fn not_utf8(name: &str) -> String {
    fill(
        "{} is set to a value that is not UTF-8: give it in UTF-8, or unset it",
        &[&name],
    )
}

pub(super) fn unbalanced_quote(setting: &Setting) -> String {
    fill(
        "{} has a quote that is not closed, and CC_SHELL_ESCAPED_FLAGS asks for its words to be \
         split as a shell splits them: close the quote, or unset CC_SHELL_ESCAPED_FLAGS",
        &[&setting.text()],
    )
}

pub(super) fn flags_not_for_the_host(setting: &Setting, flag: &str) -> String {
    let advice = if setting.name == "CXXFLAGS" {
        "flags meant for the target belong in CXXFLAGS_<target>; set HOST_CXXFLAGS to the \
         host's (empty for none)"
            .to_string()
    } else {
        fill("leave it out of {}", &[&setting.name])
    };
    fill(
        "{} holds `{}`, which needs a runtime that the Rust compiler's process, where the C++ \
         core of sulnor_annotate runs, lacks: {}",
        &[&setting.text(), &flag, &advice],
    )
}

pub(super) fn archiver_not_found(archiver: &Tool) -> String {
    fill(
        "cannot find the archiver `{}` ({}), which the C++ core of sulnor_annotate needs to \
         pack its objects: set {} to an archiver such as `ar` (Debian: apt-get install \
         binutils) or `llvm-ar`",
        &[&archiver.text(), &archiver.origin, &archiver.variable],
    )
}

pub(super) fn archiver_failed(archiver: &Tool, archive: &Path, reason: &str) -> String {
    fill(
        "cannot pack the compiled C++ core of sulnor_annotate into {}: the archiver `{}` ({}) \
         failed: {}",
        &[
            &file_name(archive),
            &archiver.text(),
            &archiver.origin,
            &reason,
        ],
    )
}

pub(super) fn compiler_not_started(settings: &Settings, error: &io::Error) -> String {
    if settings.prebuilt {
        return fill(
            "cannot run {} to ask where the static archives of its C++ runtime are, which the \
             prebuilt core links: {}; name the compiler in {}, or set CC_FORCE_DISABLE=1 for the \
             linker to find them",
            &[&compiler(settings), error, &settings.compiler.variable],
        );
    }
    if error.kind() != io::ErrorKind::NotFound {
        return fill("cannot run {}: {}", &[&compiler(settings), error]);
    }
    let tool = &settings.compiler;
    let cross_build_advice = if tool.plain_cxx {
        fill(
            "; in a cross build, where CXX names the target's compiler, {}",
            &[&host_compiler_advice(&settings.host)],
        )
    } else {
        String::new()
    };
    fill(
        "cannot find the C++ compiler `{}` ({}), which the C++ core of sulnor_annotate needs: \
         install a C++20 compiler ({}; Debian: apt-get install g++), or name one in {}{}",
        &[
            &tool.words[0],
            &tool.origin,
            &REQUIRED_COMPILERS,
            &tool.variable,
            &cross_build_advice,
        ],
    )
}

pub(super) fn compiler_failed(settings: &Settings, error: &str) -> String {
    let doing = if settings.prebuilt {
        "cannot find the C++ runtime of the prebuilt core of sulnor_annotate with {}: {}"
    } else {
        "cannot build the C++ core of sulnor_annotate with {}: {}"
    };
    fill(doing, &[&compiler(settings), &error])
}

/// A compiler that cannot preprocess a few lines with the core's flags:
/// the user's flags, or a compiler that does not know the core's standard.
pub(super) fn probe_failed(settings: &Settings, error: &str) -> String {
    let cpp20_advice = if super::find(error.as_bytes(), b"c++20").is_some() {
        fill("; it needs a C++20 compiler ({})", &[&REQUIRED_COMPILERS])
    } else {
        String::new()
    };
    fill(
        "{}{}{}",
        &[
            &compiler_failed(settings, error),
            &cpp20_advice,
            &host_flags_advice(settings),
        ],
    )
}

pub(super) fn compiler_for_another_machine(probe: &Probe, settings: &Settings) -> String {
    let machine = match (probe.answer("arch"), probe.answer("os")) {
        ("unknown", _) => "another machine".to_string(),
        (arch, "unknown") => fill(
            "{} with {}-bit pointers",
            &[&arch, &probe.answer("pointer_bits")],
        ),
        (arch, os) => fill(
            "{} {} with {}-bit pointers",
            &[&arch, &os, &probe.answer("pointer_bits")],
        ),
    };
    let flags_advice = if plain_cxxflags(settings) {
        " (and HOST_CXXFLAGS to its flags)"
    } else {
        ""
    };
    fill(
        "{} builds for {}, not for the host, {}: a proc macro runs inside the Rust compiler, so \
         its C++ core is built for the host also in a cross build; {}{}",
        &[
            &compiler(settings),
            &machine,
            &settings.host.triple,
            &host_compiler_advice(&settings.host),
            &flags_advice,
        ],
    )
}

pub(super) fn compiler_without_cpp20(probe: &Probe, settings: &Settings) -> String {
    fill(
        "{} compiles C++ of __cplusplus {} with -std=c++20, not C++20 (202002): it needs a \
         C++20 compiler ({})",
        &[&compiler(settings), &probe.language(), &REQUIRED_COMPILERS],
    )
}

pub(super) fn no_cpp20_standard_library(settings: &Settings) -> String {
    fill(
        "{} finds no <version> header: its C++ standard library is missing or older than C++20 \
         (Debian: apt-get install libstdc++-12-dev, or libc++-dev libc++abi-dev for \
         -stdlib=libc++); it needs a C++20 compiler ({})",
        &[&compiler(settings), &REQUIRED_COMPILERS],
    )
}

pub(super) fn runtime_mismatch(
    setting: &Setting,
    linked: StdLib,
    compiled_against: StdLib,
    settings: &Settings,
) -> String {
    if settings.prebuilt {
        return fill(
            "{} links {}, but the prebuilt core was compiled against {}, and its objects need \
             the runtime of their headers: unset {}, or build the core with {}",
            &[
                &setting.text(),
                &linked.text(),
                &compiled_against.text(),
                &setting.name,
                &linked.text(),
            ],
        );
    }
    let how = if linked == StdLib::Libcxx {
        " (-stdlib=libc++ in CXX or CXXFLAGS)"
    } else {
        ""
    };
    fill(
        "{} links {}, but {} compiles against {}, and the objects need the runtime of their \
         headers: unset {}, or have the compiler use {}{}",
        &[
            &setting.text(),
            &linked.text(),
            &compiler(settings),
            &compiled_against.text(),
            &setting.name,
            &linked.text(),
            &how,
        ],
    )
}

/// The warning of a build that links the shared C++ runtime for want of
/// the static one.
pub(super) fn shared_runtime(settings: &Settings, stdlib: StdLib) -> String {
    let packages = match stdlib {
        StdLib::Libstdcxx => "Debian: libstdc++-N-dev; Fedora: libstdc++-static",
        StdLib::Libcxx => "Debian: libc++-N-dev libc++abi-N-dev; Fedora: libcxx-static",
    };
    fill(
        "sulnor_annotate links the shared {} (rustc then loads it with the macro), as {} has no \
         static archive of it; for the static one install it ({}), or set CXXSTDLIB=dylib={} \
         to ask for the shared one",
        &[
            &stdlib.text(),
            &compiler(settings),
            &packages,
            &stdlib.link_name(),
        ],
    )
}

pub(super) fn cannot(action: &str, path: &Path, error: &io::Error) -> String {
    fill("cannot {} {}: {}", &[&action, &path.display(), error])
}

pub(super) fn source_without_file_name(source: &Path) -> String {
    fill("the C++ source {} has no file name", &[&source.display()])
}

pub(super) fn sources_named_alike(source: &Path) -> String {
    fill(
        "two C++ sources are named {}, and so would be their objects",
        &[&file_name(source)],
    )
}

pub(super) fn source_not_compiled(source: &Path, unit: &Path) -> String {
    fill(
        "the C++ source {} is not compiled: include it from {}",
        &[&source.display(), &unit.display()],
    )
}
