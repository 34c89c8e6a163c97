#!/usr/bin/env python3
"""Installs the build into a fresh prefix with `cmake --install`, checks what
lands there, and builds a small consumer against it twice: through the CMake
package (find_package(qxoapi CONFIG)) and through the pkg-config file. The
consumers and the installed tool then run from the prefix, so the installed
libraries (and on Windows the DLLs beside them) are the ones loaded. The same
consumer is also built in a project that adds the source tree with
add_subdirectory."""

import argparse
import os
import shutil
import subprocess
import sys
import unittest

OPTS = None


def run(cmd, env=None, cwd=None):
    proc = subprocess.run(cmd, env=env, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=300)
    out = proc.stdout.decode("utf-8", "replace")
    if proc.returncode != 0:
        raise AssertionError("%s failed with %d:\n%s" % (" ".join(cmd), proc.returncode, out))
    return out


class PackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.windows = OPTS.toolchain is not None
        cls.work = os.path.join(OPTS.build, "package-test")
        shutil.rmtree(cls.work, ignore_errors=True)
        cls.prefix = os.path.join(cls.work, "prefix")
        run(["cmake", "--install", OPTS.build, "--prefix", cls.prefix])

    def run_installed(self, program, *args, libdir=None):
        if self.windows:
            libdir = libdir or os.path.join(self.prefix, "bin")
            env = dict(os.environ, WINEPATH="Z:" + libdir.replace("/", "\\"))
            return run([OPTS.emulator, program] + list(args), env=env)
        return run([program] + list(args))

    def configure(self, source, build, *options):
        cmd = ["cmake", "-S", source, "-B", build, "-DCMAKE_BUILD_TYPE=Release"] + list(options)
        if self.windows:
            cmd.append("-DCMAKE_TOOLCHAIN_FILE=" + OPTS.toolchain)
        run(cmd)

    def expect_consumer_output(self, out, serves=False):
        self.assertIn('written {"p":{"id":{"type":"long","value":5000000000}}}', out)
        self.assertIn("read id 5000000000", out)
        self.assertIn("call twice 42", out)
        if serves:
            self.assertIn("served twice 42", out)
        if self.windows:
            self.assertIn("dll version " + OPTS.version, out)

    def test_layout(self):
        exe = ".exe" if self.windows else ""
        expected = ["include/qxoapi/pxgoapi.h", "include/qxoapi/contentstream.h", "include/qxstd/params.h",
                    "include/qxtr/oapiproxy.h", "bin/qxoapi" + exe,
                    "lib/cmake/qxoapi/qxoapiConfig.cmake", "lib/cmake/qxoapi/qxoapiConfigVersion.cmake",
                    "lib/cmake/qxoapi/qxoapiTargets.cmake", "lib/pkgconfig/qxoapi.pc"]
        if self.windows:
            expected += ["bin/qxoapi.dll", "bin/qxstd.dll", "bin/qxtr.dll", "lib/libqxoapi.dll.a",
                         "lib/libqxstd.dll.a", "lib/libqxtr.dll.a", "bin/libstdc++-6.dll",
                         "bin/libgcc_s_dw2-1.dll", "bin/libwinpthread-1.dll"]
        else:
            expected += ["lib/libqxoapi.so", "lib/libqxoapi.so.0", "lib/libqxstd.so", "lib/libqxtr.so",
                         "lib/libqxkernel.so", "lib/libqxoapi_server.so.0", "include/qxoapi/server.h"]
        missing = [f for f in expected if not os.path.isfile(os.path.join(self.prefix, f))]
        self.assertEqual([], missing)
        # Headers of the library's inside and the stand-ins' test controls
        # stay inside.
        for inside in ("include/std", "include/qxstd/testing.h", "include/qxkernel"):
            self.assertFalse(os.path.exists(os.path.join(self.prefix, inside)), inside)

    def test_headers_stand_alone(self):
        # Each installed header compiles on its own, warning-free, with only
        # the prefix on the include path: none leans on another being
        # included first or on a header that was not installed.
        include = os.path.join(self.prefix, "include")
        source = os.path.join(self.work, "one_header.cpp")
        for top in ("qxoapi", "qxstd", "qxtr"):
            for name in sorted(os.listdir(os.path.join(include, top))):
                with self.subTest(header=top + "/" + name):
                    with open(source, "w") as f:
                        f.write('#include "%s/%s"\n' % (top, name))
                    run([OPTS.cxx, "-std=c++17", "-Wall", "-Wextra", "-Werror", "-fsyntax-only", "-I" + include,
                         source])

    def test_no_build_or_source_paths(self):
        # The prefix can be moved: no installed file names the tree it was
        # built from (CMake package files, pkg-config, run paths, strings).
        trees = [os.path.realpath(OPTS.build).encode(), os.path.realpath(OPTS.source).encode()]
        named = []
        for root, _, files in os.walk(self.prefix):
            for name in files:
                path = os.path.join(root, name)
                if os.path.islink(path):
                    continue
                with open(path, "rb") as f:
                    data = f.read()
                if any(tree in data for tree in trees):
                    named.append(os.path.relpath(path, self.prefix))
        self.assertEqual([], named)

    def test_installed_tool_runs(self):
        exe = ".exe" if self.windows else ""
        out = self.run_installed(os.path.join(self.prefix, "bin", "qxoapi" + exe), "--version")
        self.assertEqual("qxoapi " + OPTS.version, out.strip().splitlines()[-1])

    def test_cmake_package(self):
        build = os.path.join(self.work, "consumer-cmake")
        self.configure(OPTS.consumer, build, "-DCMAKE_PREFIX_PATH=" + self.prefix)
        run(["cmake", "--build", build])
        program = os.path.join(build, "consumer" + (".exe" if self.windows else ""))
        self.expect_consumer_output(self.run_installed(program), serves=not self.windows)

    def test_subdirectory(self):
        build = os.path.join(self.work, "consumer-subdirectory")
        self.configure(os.path.join(os.path.dirname(OPTS.consumer), "subproject"), build,
                       "-DQXOAPI_SOURCE_DIR=" + OPTS.source)
        run(["cmake", "--build", build, "-j%d" % (os.cpu_count() or 2)])
        # As a subproject the tree builds its libraries and nothing else.
        bin_dir = os.path.join(build, "qxoapi", "bin")
        built = os.listdir(bin_dir)
        self.assertIn("qxoapi.dll" if self.windows else "libqxoapi.so.0", built)
        exe = ".exe" if self.windows else ""
        self.assertEqual([], [f for f in ("qxoapi" + exe, "writer_test" + exe) if f in built])
        program = os.path.join(build, "consumer", "consumer" + (".exe" if self.windows else ""))
        self.expect_consumer_output(self.run_installed(program, libdir=bin_dir), serves=not self.windows)

    def test_cmake_package_version_check(self):
        # A consumer that asks for another major version is turned away.
        build = os.path.join(self.work, "consumer-version")
        os.makedirs(build, exist_ok=True)
        script = os.path.join(build, "CMakeLists.txt")
        with open(script, "w") as f:
            f.write("cmake_minimum_required(VERSION 3.24)\nproject(v NONE)\n"
                    "find_package(qxoapi 99 CONFIG REQUIRED)\n")
        proc = subprocess.run(["cmake", "-S", build, "-B", os.path.join(build, "b"),
                               "-DCMAKE_PREFIX_PATH=" + self.prefix],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
        self.assertNotEqual(0, proc.returncode)
        self.assertIn("qxoapiConfig.cmake, version: " + OPTS.version, proc.stdout.decode("utf-8", "replace"))

    def test_pkg_config(self):
        env = dict(os.environ, PKG_CONFIG_LIBDIR=os.path.join(self.prefix, "lib", "pkgconfig"), PKG_CONFIG_PATH="")
        self.assertEqual(OPTS.version, run(["pkg-config", "--modversion", "qxoapi"], env=env).strip())
        flags = run(["pkg-config", "--cflags", "--libs", "qxoapi"], env=env).split()
        program = os.path.join(self.work, "consumer-pc" + (".exe" if self.windows else ""))
        cmd = [OPTS.cxx, "-std=c++17", os.path.join(OPTS.consumer, "consumer.cpp"), "-o", program,
               '-DQXOAPI_PACKAGE_VERSION="%s"' % OPTS.version] + flags
        if self.windows:
            cmd.append("-lversion")
        else:
            cmd.append("-Wl,-rpath," + os.path.join(self.prefix, "lib"))
        run(cmd)
        self.expect_consumer_output(self.run_installed(program))


def main():
    global OPTS
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--consumer", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--cxx", required=True)
    parser.add_argument("--toolchain")
    parser.add_argument("--emulator")
    OPTS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
