// Compiles C++ sources into a static archive and tells cargo to link it.
//
// Shared by the library's build script and by test-only crates that link the
// core with extra C++ of their own. No crates: only std and the system tools.

use std::env;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::{Child, Command};
use std::time::SystemTime;

/// Every `.cc` file below `dir`, sorted so builds are reproducible.
pub fn cc_files_below(dir: &Path) -> Vec<PathBuf> {
    let mut found = Vec::new();
    let mut pending = vec![dir.to_path_buf()];
    while let Some(current) = pending.pop() {
        println!("cargo:rerun-if-changed={}", current.display());
        let entries = fs::read_dir(&current)
            .unwrap_or_else(|e| panic!("cannot read {}: {}", current.display(), e));
        for entry in entries {
            let path = entry.expect("directory entry").path();
            if path.is_dir() {
                pending.push(path);
            } else {
                println!("cargo:rerun-if-changed={}", path.display());
                if path.extension().map_or(false, |e| e == "cc") {
                    found.push(path);
                }
            }
        }
    }
    found.sort();
    found
}

/// Compiles `sources` (optimised whatever cargo's profile says: the core runs
/// inside the compiler and must be fast in a user's opt-level-0 build too),
/// archives them as `lib<name>.a` and links it before the C++ runtime.
pub fn build_static_library(name: &str, sources: &[PathBuf], include_dirs: &[PathBuf]) {
    let out_dir = PathBuf::from(env::var_os("OUT_DIR").expect("OUT_DIR is set by cargo"));
    let obj_dir = out_dir.join(format!("{}-obj", name));
    fs::create_dir_all(&obj_dir).expect("create object directory");
    println!("cargo:rerun-if-env-changed=CXX");
    println!("cargo:rerun-if-env-changed=AR");
    let cxx = env::var("CXX").unwrap_or_else(|_| "c++".to_string());
    let jobs = env::var("NUM_JOBS")
        .ok()
        .and_then(|j| j.parse::<usize>().ok())
        .unwrap_or(1)
        .max(1);

    let mut flags: Vec<String> = [
        "-std=c++20",
        "-O2",
        "-fPIC",
        "-fvisibility=hidden",
        "-fvisibility-inlines-hidden",
        "-Wall",
        "-Wextra",
        "-Wno-missing-field-initializers",
        "-MMD",
    ]
    .iter()
    .map(|flag| flag.to_string())
    .collect();
    for dir in include_dirs {
        flags.push(format!("-I{}", dir.display()));
    }
    // Objects made by another compiler or with other flags are all stale.
    let stamp = obj_dir.join("command");
    let command_line = format!("{} {}", cxx, flags.join(" "));
    let same_command = fs::read_to_string(&stamp).map_or(false, |old| old == command_line);

    let mut objects = Vec::new();
    let mut stale = Vec::new();
    for source in sources {
        // Named after the whole path, so no two sources share an object.
        let flat_name: String = source
            .to_string_lossy()
            .chars()
            .map(|c| if c.is_ascii_alphanumeric() { c } else { '_' })
            .collect();
        let object = obj_dir.join(format!("{}.o", flat_name));
        if !same_command || is_stale(&object) {
            stale.push((source.clone(), object.clone()));
        }
        objects.push(object);
    }

    let mut running: Vec<(Child, PathBuf)> = Vec::new();
    for (source, object) in &stale {
        if running.len() == jobs {
            wait_for(running.remove(0));
        }
        let mut command = Command::new(&cxx);
        command.args(&flags).arg("-c");
        command.arg(source).arg("-o").arg(object);
        command.arg("-MF").arg(object.with_extension("d"));
        let child = command
            .spawn()
            .unwrap_or_else(|e| panic!("cannot run the C++ compiler `{}`: {}", cxx, e));
        running.push((child, source.clone()));
    }
    for job in running {
        wait_for(job);
    }
    fs::write(&stamp, &command_line).expect("write the compiler stamp");

    // Archived afresh every time (it takes milliseconds), so an object of a
    // source that is gone never stays in it.
    let archive = out_dir.join(format!("lib{}.a", name));
    let _ = fs::remove_file(&archive);
    let ar = env::var("AR").unwrap_or_else(|_| "ar".to_string());
    let status = Command::new(&ar)
        .arg("crs")
        .arg(&archive)
        .args(&objects)
        .status()
        .unwrap_or_else(|e| panic!("cannot run `{}`: {}", ar, e));
    assert!(status.success(), "`{}` failed to archive the C++ core", ar);
    println!("cargo:rustc-link-search=native={}", out_dir.display());
    println!("cargo:rustc-link-lib=static={}", name);
    println!("cargo:rustc-link-lib=dylib=stdc++");
}

fn wait_for((mut child, source): (Child, PathBuf)) {
    let status = child.wait().expect("wait for the C++ compiler");
    assert!(
        status.success(),
        "the C++ compiler failed on {}",
        source.display()
    );
}

/// An object is stale when it or its dependency file is missing, or when any
/// file its dependency file names is newer than it.
fn is_stale(object: &Path) -> bool {
    let built = match fs::metadata(object).and_then(|m| m.modified()) {
        Ok(time) => time,
        Err(_) => return true,
    };
    let deps = match fs::read_to_string(object.with_extension("d")) {
        Ok(text) => text,
        Err(_) => return true,
    };
    let stale = dependency_paths(&deps).any(|path| newer_than(Path::new(&path), built));
    stale
}

fn newer_than(path: &Path, built: SystemTime) -> bool {
    match fs::metadata(path).and_then(|m| m.modified()) {
        Ok(time) => time > built,
        Err(_) => true,
    }
}

/// The prerequisites of a make rule as the compiler writes it with `-MMD`:
/// `target: dep dep \` with continued lines and backslash-escaped spaces.
fn dependency_paths(rule: &str) -> impl Iterator<Item = String> + '_ {
    let after_target = rule.split_once(": ").map_or("", |(_, deps)| deps);
    let mut paths = Vec::new();
    let mut current = String::new();
    let mut chars = after_target.chars().peekable();
    while let Some(c) = chars.next() {
        match c {
            '\\' => match chars.peek() {
                Some(' ') => {
                    current.push(' ');
                    chars.next();
                }
                Some('\n') => {
                    chars.next();
                }
                _ => current.push('\\'),
            },
            ' ' | '\n' | '\t' => {
                if !current.is_empty() {
                    paths.push(std::mem::take(&mut current));
                }
            }
            _ => current.push(c),
        }
    }
    if !current.is_empty() {
        paths.push(current);
    }
    paths.into_iter()
}
