// The least a build script of the library does, for the cost of its compile
// (bench/README.md): compile the core, archive it, find the C++ runtime and
// tell cargo to link both. No variable, no check, no message of its own.

use std::env;
use std::process::Command;

fn run(program: &str, arguments: &[&str]) -> String {
    let output = Command::new(program).args(arguments).output().unwrap();
    let stderr = String::from_utf8_lossy(&output.stderr);
    assert!(output.status.success(), "{} failed: {}", program, stderr);
    String::from_utf8_lossy(&output.stdout).trim().to_string()
}

fn main() {
    let out_dir = env::var("OUT_DIR").unwrap();
    let object = format!("{}/core.o", out_dir);
    let archive = format!("{}/libsulnor_annotate_core.a", out_dir);
    let version = format!(
        "-DSULNOR_ANNOTATE_VERSION=\"{}\"",
        env!("CARGO_PKG_VERSION")
    );
    run(
        "c++",
        &[
            "-std=c++20",
            "-O1",
            "-g0",
            "-fPIC",
            "-fvisibility=hidden",
            "-I",
            "src",
            &version,
            "-c",
            "build/core.cc",
            "-o",
            &object,
        ],
    );
    run("ar", &["crs", &archive, &object]);
    let runtime = run("c++", &["-print-file-name=libstdc++.a"]);
    let runtime_dir = runtime.rsplit_once('/').map_or(".", |(dir, _)| dir);
    println!("cargo:rustc-link-search=native={}", out_dir);
    println!("cargo:rustc-link-lib=static=sulnor_annotate_core");
    println!("cargo:rustc-link-search=native={}", runtime_dir);
    println!("cargo:rustc-link-lib=static=stdc++");
}
