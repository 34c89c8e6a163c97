#!/usr/bin/env python3
"""Runs the qxoapi tool as a user runs it: separate processes, stdin, files,
exit codes. The Windows build runs through the build's Wine wrapper; serve
exists in the native build only, so the Windows client's HTTP path is tested
against a loopback peer of this script's own that answers what each test
sets up and records what it was sent."""

import argparse
import base64
import http.server
import itertools
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.error
import urllib.request
import zlib

OPTS = None

EXAMPLE = b"""{"name":"alpha","enabled":true,"count":3,"size":5000000000,"ratio":0.25,
 "when":"2024-03-05T07:08:09Z","blob":"AAEC",
 "opts":{"id":{"type":"long","value":5000000000},
         "level":2,
         "stamp":{"type":"datetime","value":"2024-03-05T07:08:09Z"},
         "day":{"type":"date","value":"2024-03-05"},
         "raw":{"type":"binary","value":"AAEC"},
         "f":{"type":"float","value":0.5},
         "d":{"type":"double","value":2.5},
         "sub":{"type":"params","value":{"a":"x"}},
         "list":[1,{"type":"long","value":-5000000000},null,[true]]},
 "items":[{"type":"params","value":{"n":1}}]}
"""

EXAMPLE_COMPACT = (
    '{"name":"alpha","enabled":true,"count":3,"size":5000000000,"ratio":0.25,'
    '"when":"2024-03-05T07:08:09Z","blob":"AAEC",'
    '"opts":{"id":{"type":"long","value":5000000000},"level":2,'
    '"stamp":{"type":"datetime","value":"2024-03-05T07:08:09Z"},'
    '"day":{"type":"date","value":"2024-03-05"},"raw":{"type":"binary","value":"AAEC"},'
    '"f":{"type":"float","value":0.5},"d":{"type":"double","value":2.5},'
    '"sub":{"type":"params","value":{"a":"x"}},'
    '"list":[1,{"type":"long","value":-5000000000},null,[true]]},'
    '"items":[{"type":"params","value":{"n":1}}]}')

EXAMPLE_TREE = """document: 9 root members
name (string): "alpha"
enabled (bool): true
count (int): 3
size (long): 5000000000
ratio (double): 0.25
when (string): "2024-03-05T07:08:09Z"
blob (string): "AAEC"
opts (params): 9 members
  id (long): 5000000000
  level (int): 2
  stamp (datetime): 2024-03-05T07:08:09Z (1709622489)
  day (date): "2024-03-05"
  raw (binary): 3 bytes AAEC
  f (float): 0.5
  d (double): 2.5
  sub (params): 1 member
    a (string): "x"
  list (array): 4 elements
    [0] (int): 1
    [1] (long): -5000000000
    [2] (no value)
    [3] (array): 1 element
      [0] (bool): true
items (array): 1 element
  [0] (params): 1 member
    n (int): 1
"""

SECRET = "s3cr3t-session-Zq9"


class Result:
    def __init__(self, rc, out, err):
        self.rc, self.out, self.err = rc, out, err

    def __repr__(self):
        return "rc=%d\nstdout:\n%s\nstderr:\n%s" % (self.rc, self.out, self.err)


def windows():
    return OPTS.emulator is not None


def path_arg(path):
    """A path as the tool's build sees it (Wine maps / to Z:)."""
    return "Z:" + path if windows() else path


def tool(*args, stdin=b"", env=None, timeout=60, cwd=None):
    cmd = ([OPTS.emulator] if windows() else []) + [os.path.abspath(OPTS.tool)] + list(args)
    full_env = dict(os.environ)
    full_env.pop("QXOAPI_SESSION", None)
    full_env.pop("QXSTD_TRACE", None)
    full_env.pop("QXOAPI_TRACE_BODIES", None)
    full_env.update(env or {})
    proc = subprocess.run(cmd, input=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=full_env,
                          timeout=timeout, cwd=cwd)
    return Result(proc.returncode, proc.stdout.decode("utf-8", "replace"), proc.stderr.decode("utf-8", "replace"))


class ToolCase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="qxoapi-tool-test-")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def write(self, name, data):
        path = os.path.join(self.tmp, name)
        with open(path, "wb") as f:
            f.write(data if isinstance(data, bytes) else data.encode("utf-8"))
        return path

    def expect(self, result, rc):
        self.assertEqual(rc, result.rc, repr(result))

    def expect_refusal(self, result, code, text):
        self.expect(result, 1)
        self.assertIn("  module: QXSTD\n  code: %d\n  text: %s\n" % (code, text), result.err)

    def out_json(self, result):
        self.expect(result, 0)
        return json.loads(result.out)


class CheckTest(ToolCase):
    def test_example_document_prints_root_kinds_and_typed_tree(self):
        r = tool("check", path_arg(self.write("example.json", EXAMPLE)))
        self.expect(r, 0)
        self.assertEqual(EXAMPLE_TREE, r.out)
        # stdin reads the same way
        self.assertEqual(EXAMPLE_TREE, tool("check", stdin=EXAMPLE).out)
        self.assertEqual(EXAMPLE_TREE, tool("check", "-", stdin=EXAMPLE).out)

    def test_root_members_as_the_reader_keeps_them(self):
        rows = [
            (b"", "document: 0 root members\n"),
            (b" \n ", "document: 0 root members\n"),
            # a repeated name keeps its place and its last value
            (b'{"a":1,"b":"x","a":"y"}', 'document: 2 root members\na (string): "y"\nb (string): "x"\n'),
            (b'{"w":18446744073709551615,"h":9223372036854775808,"m":-9223372036854775808,"i":-1,"n":null}',
             "document: 5 root members\nw (long): 18446744073709551615\nh (long): 9223372036854775808\n"
             "m (long): -9223372036854775808\ni (int): -1\nn (null): null\n"),
            (b'{"\\u00e9":1,"a b":2,"":[]}',
             'document: 3 root members\n\xe9 (int): 1\n"a b" (int): 2\n"" (array): 0 elements\n'),
            # a zero byte between tokens is skipped by the reader
            (b'{"a":\x001}', "document: 1 root member\na (int): 1\n"),
        ]
        for text, expected in rows:
            with self.subTest(text=text):
                r = tool("check", stdin=text)
                self.expect(r, 0)
                self.assertEqual(expected, r.out)

    def test_refused_documents_print_the_library_error(self):
        rows = [
            (b"[1]", 1192, "Array value as root are not permitted. Place array in the root - {}."),
            (b"5", 1192, "Root is missed. All data must be placed in the root, i.e. framed by curly braces - {}"),
            (b"abc", 1182, "JSON parse error: Invalid value. Error symbol position:0"),
            (b'{"a":1} x', 1182,
             "JSON parse error: The document root must not be followed by other values. Error symbol position:8"),
            (b'{"o":{"x":null}}', 1192, "Null value is not allowed inside params container. Value name: x"),
            (b'{"o":{"x":5000000000}}', 1192,
             "Value '5000000000' with name 'x' is too big for paramInt type, you MUST specify paramLong type "
             "for this value"),
            (b'{"o":{"t":{"type":"datetime","value":"2024-13-01T00:00:00Z"}}}', 1192,
             "Bad datetime format: '2024-13-01T00:00:00Z' Value name: t"),
        ]
        for text, code, message in rows:
            with self.subTest(text=text):
                self.expect_refusal(tool("check", stdin=text), code, message)

    def test_parse_errors_name_line_and_column(self):
        lines = 3 << 20
        rows = [(b'{"a":1,\n "b":[1,\n  2,]}', "Invalid value. Error symbol position:21", 3, 5),
                # far into a long input, past what the stream keeps from the start
                (b"{" + b"\n" * lines + b" x", "Missing a name for object member. Error symbol position:%d" % (lines + 2),
                 lines + 1, 2)]
        for text, message, line, column in rows:
            with self.subTest(line=line):
                r = tool("check", stdin=text)
                self.expect_refusal(r, 1182, "JSON parse error: " + message)
                self.assertTrue(r.err.endswith("  at: line %d, column %d\n" % (line, column)), repr(r))
                self.assertTrue(tool("fmt", stdin=text).err.endswith("  at: line %d, column %d\n" % (line, column)))

    def test_kinds_in_colour_on_a_terminal_only(self):
        if windows():
            self.skipTest("a terminal of this system only")
        import pty

        def on_terminal(env):
            master, slave = pty.openpty()
            full_env = {k: v for k, v in os.environ.items() if k != "NO_COLOR"}
            full_env.update(env)
            proc = subprocess.Popen([OPTS.tool, "check"], stdin=subprocess.PIPE, stdout=slave, stderr=subprocess.PIPE,
                                    env=full_env)
            os.close(slave)
            proc.communicate(b'{"a":[1]}')
            out = b""
            try:
                while True:
                    chunk = os.read(master, 4096)
                    if not chunk:
                        break
                    out += chunk
            except OSError:
                pass
            os.close(master)
            return out.decode().replace("\r\n", "\n")

        self.assertEqual("document: 1 root member\na \x1b[36m(array)\x1b[0m: 1 element\n  [0] \x1b[36m(int)\x1b[0m: 1\n",
                         on_terminal({}))
        plain = "document: 1 root member\na (array): 1 element\n  [0] (int): 1\n"
        self.assertEqual(plain, on_terminal({"NO_COLOR": "1"}))
        self.assertEqual(plain, tool("check", stdin=b'{"a":[1]}').out)

    def test_limit_is_the_library_input_limit(self):
        self.expect(tool("check", "--limit", "7", stdin=b'{"a":1}'), 0)
        self.expect_refusal(tool("check", "--limit=6", stdin=b'{"a":1}'), 1191,
                            "JSON parse error: data length can't be more than 6 bytes")
        self.expect(tool("check", "--limit", "-1", stdin=b"{}"), 3)

    def test_bad_command_lines(self):
        rows = [(["check", "--nope"], 3, "qxoapi: unknown option --nope"), (["check", "a", "b"], 3, "qxoapi: "),
                (["nope"], 3, "qxoapi: no command nope"), ([], 3, "usage: qxoapi COMMAND"),
                (["check", path_arg(os.path.join(self.tmp, "missing.json"))], 4, "qxoapi: Can't open file ")]
        for args, rc, start in rows:
            with self.subTest(args=args):
                r = tool(*args)
                self.expect(r, rc)
                self.assertTrue(r.err.startswith(start), repr(r))
        # the hint comes once
        self.assertEqual("qxoapi: no command nope\n(see qxoapi --help)\n", tool("nope").err)
        self.assertEqual("qxoapi: no command nope\n(see qxoapi --help)\n", tool("help", "nope").err)


class HelpTest(ToolCase):
    def test_every_command_has_help(self):
        rows = [(["--help"], "usage: qxoapi COMMAND"), (["help", "call"], "usage: qxoapi call"),
                (["check", "--help"], "usage: qxoapi check"), (["fmt", "-h"], "usage: qxoapi fmt"),
                (["call", "--help"], "usage: qxoapi call"), (["serve", "--help"], "usage: qxoapi serve")]
        for args, start in rows:
            with self.subTest(args=args):
                r = tool(*args)
                self.expect(r, 0)
                self.assertTrue(r.out.startswith(start), repr(r))
        self.assertIn("Exit codes:\n  0  success\n  1  the document is refused", tool("--help").out)


class FmtTest(ToolCase):
    def test_writes_back_through_the_typed_writer(self):
        rows = [
            (EXAMPLE, EXAMPLE_COMPACT),
            (b"", "{}"),
            (b'{"a":1,"b":"x","a":"y"}', '{"a":"y","b":"x"}'),
            (b'{"w":18446744073709551615,"d":2.50,"e":1E2,"n":null}',
             '{"w":18446744073709551615,"d":2.5,"e":100.0,"n":null}'),
            # above 2^63 - 1 the value is kept, and told from the negative number of the same 64 bits
            (b'{"h":9223372036854775808,"m":-9223372036854775808,"t":9223372036854775807}',
             '{"h":9223372036854775808,"m":-9223372036854775808,"t":9223372036854775807}'),
            (b'{"s":"a\\u0000b","u":"\\u00e9\\/"}', '{"s":"a","u":"\xe9/"}'),
        ]
        for text, expected in rows:
            with self.subTest(text=text):
                r = tool("fmt", stdin=text)
                self.expect(r, 0)
                self.assertEqual(expected + "\n", r.out)

    def test_pretty_indents_without_changing_a_token(self):
        r = tool("fmt", "--pretty", path_arg(self.write("example.json", EXAMPLE)))
        self.expect(r, 0)
        self.assertEqual(json.loads(EXAMPLE_COMPACT), json.loads(r.out))
        lines = r.out.splitlines()
        self.assertEqual("{", lines[0])
        self.assertIn('  "name": "alpha",', lines)
        self.assertIn('    "id": {"type": "long", "value": 5000000000},', lines)
        self.assertIn('    "f": {"type": "float", "value": 0.5},', lines)

    def test_from_plain_gives_the_typed_form(self):
        rows = [
            (b'{"a":{"b":1.5,"c":5000000000,"d":[null,2,{"e":-1}],"f":{}},"r":0.5,"big":5000000000,"s":"x"}',
             '{"a":{"b":{"type":"double","value":1.5},"c":{"type":"long","value":5000000000},'
             '"d":[null,2,{"type":"params","value":{"e":-1}}],"f":{"type":"params","value":{}}},'
             '"r":0.5,"big":5000000000,"s":"x"}'),
            (b'{"n":null,"t":true,"k":[1,2.0]}', '{"n":null,"t":true,"k":[1,{"type":"double","value":2.0}]}'),
            (b"  ", "{}"),
        ]
        for text, expected in rows:
            with self.subTest(text=text):
                r = tool("fmt", "--from-plain", stdin=text)
                self.expect(r, 0)
                self.assertEqual(expected + "\n", r.out)
                # what comes out is what the library reads
                self.expect(tool("check", stdin=r.out.encode()), 0)

    def test_from_plain_refusals(self):
        no_form = "qxoapi: the plain JSON has no typed form: "
        rows = [
            (b'{"a":{"b":[{"x":null}]}}', no_form + "the member a.b[0].x is null, and a container cannot hold a null "
             "member (--nulls=drop leaves such members out)"),
            (b'{"a":\n  [1,}', "qxoapi: the plain JSON is not valid: invalid value at line 2, column 6"),
            (b"[1,2]", no_form + "the top-level value must be an object, since every value is a member of the root"),
            (b'{"a":{"x":18446744073709551615}}',
             no_form + "the integer 18446744073709551615 at a.x does not fit a 64-bit long"),
            (b'{"a":{"b":1e400}}', no_form + "1e400 at a.b is refused by the library: QXSTD 1182 JSON parse error: "
             "Number too big to be stored in double. Error symbol position:5"),
        ]
        for text, message in rows:
            with self.subTest(text=text):
                r = tool("fmt", "--from-plain", stdin=text)
                self.expect(r, 1)
                self.assertEqual("", r.out)
                self.assertEqual(message + "\n", r.err)

    def test_from_plain_nulls_option(self):
        text = b'{"n":null,"a":{"x":null,"y":[null,1]}}'
        for args in (["--nulls=drop"], ["--nulls", "drop"]):
            with self.subTest(args=args):
                r = tool("fmt", "-P", *args, stdin=text)
                self.expect(r, 0)
                self.assertEqual('{"n":null,"a":{"y":[null,1]}}\n', r.out)
        self.expect(tool("fmt", "-P", "--nulls=refuse", stdin=text), 1)
        r = tool("fmt", "-P", "--nulls=keep", stdin=text)
        self.expect(r, 3)
        self.assertTrue(r.err.startswith("qxoapi: --nulls takes refuse or drop, not 'keep'\n"), repr(r))

    def test_output_forms_and_short_flags(self):
        text = b'{"a":{"b":[1,2]},"s":"x"}'
        indented = '{\n    "a": {\n        "b": [1, 2]\n    },\n    "s": "x"\n}\n'
        rows = [(["--pretty", "--indent", "4"], indented), (["-p", "--indent=4"], indented),
                (["-p", "-c"], '{"a":{"b":[1,2]},"s":"x"}\n'), (["-p", "--compact"], '{"a":{"b":[1,2]},"s":"x"}\n')]
        for args, expected in rows:
            with self.subTest(args=args):
                r = tool("fmt", *args, stdin=text)
                self.expect(r, 0)
                self.assertEqual(expected, r.out)
        self.expect(tool("fmt", "--indent", "17", stdin=text), 3)

    def test_double_dash_ends_the_options(self):
        self.write("-p", b'{"a":1}')
        r = tool("fmt", "--", "-p", cwd=self.tmp)
        self.expect(r, 0)
        self.assertEqual('{"a":1}\n', r.out)
        self.expect_refusal(tool("check", "-l", "3", "--", "-p", cwd=self.tmp), 1191,
                            "JSON parse error: data length can't be more than 3 bytes")

    def test_input_is_read_as_a_stream(self):
        # 1 GiB offered on a pipe: the reading ends at the depth or the limit,
        # long before the end of the input.
        rows = [(["check"], 1, "  text: Value with name '' is nested deeper than 512 levels\n"),
                (["fmt"], 1, "  text: Value with name '' is nested deeper than 512 levels\n"),
                (["fmt", "--from-plain"], 1, "qxoapi: the plain JSON is not valid: nesting deeper than 512 at line 1, "
                 "column 517\n"),
                (["fmt", "-P", "-l", "100"], 1, "qxoapi: the input is longer than --limit 100 bytes\n"),
                (["check", "--limit", "100"], 1, "  text: JSON parse error: data length can't be more than 100 bytes\n")]
        for args, rc, message in rows:
            with self.subTest(args=args):
                cmd = ([OPTS.emulator] if windows() else []) + [os.path.abspath(OPTS.tool)] + args
                proc = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                chunk, sent = b"[" * (1 << 20), 0
                try:
                    proc.stdin.write(b'{"a":')
                    while sent < 1024:
                        proc.stdin.write(chunk)
                        sent += 1
                    proc.stdin.close()
                except BrokenPipeError:
                    pass
                proc.wait(timeout=120)
                err = proc.stderr.read().decode()
                for f in (proc.stdin, proc.stdout, proc.stderr):
                    try:
                        f.close()
                    except BrokenPipeError:
                        pass
                self.assertEqual(rc, proc.returncode, err)
                self.assertTrue(err.endswith(message), err)
                self.assertLess(sent, 64)

    @unittest.skipUnless(os.path.exists("/dev/full"), "needs /dev/full")
    def test_a_failed_write_is_an_io_error(self):
        with open("/dev/full", "wb") as full:
            cmd = ([OPTS.emulator] if windows() else []) + [OPTS.tool, "fmt"]
            proc = subprocess.run(cmd, input=b'{"a":1}', stdout=full, stderr=subprocess.PIPE)
        self.assertEqual(4, proc.returncode, proc.stderr)
        self.assertEqual(b"qxoapi: cannot write stdout: No space left on device\n", proc.stderr)


class CallInProcessTest(ToolCase):
    def test_sum(self):
        self.assertEqual({"sum": 5}, self.out_json(tool("call", "Sample.Sum", "a:long=2", "b:int=3")))

    def test_echo_carries_every_form(self):
        blob = self.write("blob.bin", bytes([0, 1, 2, 255]))
        r = tool("call", "Sample.Echo", "--object", "srv1", "text=h\u00e9llo",
                 "when:datetime=2024-03-05T07:08:09Z", "blob:binary=@" + path_arg(blob),
                 'data:params={"n":{"type":"long","value":5000000000},"s":"x","l":[1,null]}')
        self.assertEqual({"text": "h\u00e9llo", "when": "2024-03-05T07:08:09Z",
                          "blob": base64.b64encode(bytes([0, 1, 2, 255])).decode(),
                          "data": {"n": {"type": "long", "value": 5000000000}, "s": "x", "l": [1, None]},
                          "object": "srv1"}, self.out_json(r))

    def test_in_document_and_assignments_in_order(self):
        doc = self.write("in.json", b'{"a":5,"b":7,"items":[1,{"type":"double","value":2.5}]}')
        self.assertEqual({"sum": 6}, self.out_json(tool("call", "Sample.Sum", "--in", path_arg(doc), "b:long=1")))
        r = tool("call", "Sample.Echo", "--in", "-", stdin=b'{"items":[true,"x"],"text":null}')
        self.assertEqual({"text": None, "items": [True, "x"], "object": ""}, self.out_json(r))
        self.expect_refusal(tool("call", "Sample.Echo", "--in", "-", stdin=b"[]"), 1192,
                            "Array value as root are not permitted. Place array in the root - {}.")

    def test_show_in_prints_both_documents(self):
        r = tool("call", "--show-in", "Sample.Sum", "a:long=2", "b:long=3")
        self.expect(r, 0)
        self.assertEqual('in-parameters (Sample.Sum, in process):\n{\n  "a": 2,\n  "b": 3\n}\n'
                         'out-parameters:\n{\n  "sum": 5\n}\n', r.out)
        r = tool("call", "-c", "--show-in", "Sample.Sum", "a:long=2", "b:long=3")
        self.assertEqual('in-parameters (Sample.Sum, in process):\n{"a":2,"b":3}\nout-parameters:\n{"sum":5}\n', r.out)
        self.assertEqual('{\n"sum": 5\n}\n', tool("call", "--indent", "0", "Sample.Sum", "a:long=2", "b:long=3").out)

    def test_out_names_what_to_read(self):
        r = tool("call", "Sample.Echo", "text=x", "--out", "text", "--out", "missing", "--out", "object:string")
        self.assertEqual({"text": "x", "object": ""}, self.out_json(r))
        r = tool("call", "Sample.Echo", "text=x", "--out", "text:long")
        self.expect(r, 2)
        self.assertIn("message: Impossible convert value 'text' with type 'string' to 'int64'", r.err)

    def test_raised_error_prints_every_detail(self):
        r = tool("call", "Sample.Fail", "reason=disk full")
        self.expect(r, 2)
        self.assertEqual("", r.out)
        lines = r.err.splitlines()
        self.assertEqual("qxoapi: the call Sample.Fail raised an error", lines[0])
        self.assertEqual(["  module: SAMPLE", "  code: 4001", "  subcode: 7",
                          "  message: The sample call failed: disk full", "  file: tools/qxoapi/samples"], lines[1:6])
        self.assertRegex(lines[6], r"^  line: [1-9][0-9]*$")
        self.assertEqual(["  localisation: format-id 4001, module SAMPLE",
                          '    format: "The sample call failed: %1"', '    args: ["disk full"]'], lines[7:10])

    def test_list_names_the_methods_in_process(self):
        r = tool("call", "--list")
        self.expect(r, 0)
        self.assertEqual("Sample.Echo\nSample.Fail\nSample.Sum\n", r.out)
        for name in r.out.split():
            self.assertNotEqual(7, tool("call", name).rc)

    def test_errors_of_the_call(self):
        rows = [
            (["Nope.Nothing"], 7, "QXSTD", 1106, "Method 'Nope.Nothing' is not registered"),
            (["Sample.Sum", "a=x"], 2, "QXSTD", 1192, "Impossible convert value 'a' with type 'string' to 'int64'"),
            (["Sample.Sum", "a:long=9223372036854775807", "b:long=1"], 2, "SAMPLE", 4002,
             "The sum of 9223372036854775807 and 1 does not fit 64 bits"),
        ]
        for args, rc, module, code, message in rows:
            with self.subTest(args=args):
                r = tool("call", *args)
                self.expect(r, rc)
                self.assertIn("  module: %s\n  code: %d\n" % (module, code), r.err)
                self.assertIn("  message: %s\n" % message, r.err)

    def test_bad_arguments_are_usage_errors(self):
        rows = [
            ([], "call needs CLASS.METHOD"),
            (["Sum"], "CLASS.METHOD"),
            (["Sample.Sum", "a"], "NAME[:TYPE]=VALUE"),
            (["Sample.Sum", ":long=1"], "needs a name"),
            (["Sample.Sum", "a:number=1"], "unknown type 'number'"),
            (["Sample.Sum", "a:int=2147483648"], "32 bits"),
            (["Sample.Sum", "a:long=1x"], "64 bits"),
            (["Sample.Sum", "a:bool=yes"], "true, false, 1 or 0"),
            (["Sample.Sum", "a:double=nan"], "finite"),
            (["Sample.Sum", "a:datetime=2040-01-01T00:00:00Z"], "2038-01-19T03:14:07Z"),
            (["Sample.Sum", "a:datetime=2024-02-30T00:00:00Z"], "date-time"),
            (["Sample.Sum", "a:date=2024-3-5"], "YYYY-MM-DD"),
            (["Sample.Sum", "a:binary=not base64!"], "not base64"),
            (["Sample.Sum", "a:params=[1]"], "must be a JSON object"),
            (["Sample.Sum", "a:params={"], "not valid JSON"),
            (["Sample.Sum", 'a:params={"x":5000000000}'], "is too big for paramInt type"),
            (["Sample.Sum", "--nope"], "unknown option --nope"),
            (["Sample.Sum", "--out", "x:number"], "unknown type"),
            (["Sample.Sum", "--timeout", "0"], "--timeout"),
        ]
        for args, text in rows:
            with self.subTest(args=args):
                r = tool("call", *args)
                self.expect(r, 3)
                self.assertIn(text, r.err)

    def test_session_never_from_the_command_line(self):
        for arg in ["--session=" + SECRET, "--session", "--session-token=" + SECRET]:
            with self.subTest(arg=arg):
                r = tool("call", "--server", "http://127.0.0.1:9", arg, "Sample.Sum")
                self.expect(r, 3)
                self.assertIn("never from the command line", r.err)
                self.assertNotIn(SECRET, r.err + r.out)

    def test_trace_turns_on_the_library_traces(self):
        r = tool("call", "--trace", "5", "Sample.Sum", "a:long=2", "b:long=3")
        self.expect(r, 0)
        self.assertIn("QXOAPIPXG: QXOAPIPXG::PseudoClientConnectionImpl::WaitForResult: serialized output "
                      "parameters after call Sample.Sum:'' -- body of 9 bytes left out, as it may hold sensitive "
                      "values (QXOAPI_TRACE_BODIES=1 traces whole bodies)", r.err)
        r = tool("call", "--trace", "5", "Sample.Sum", "a:long=2", "b:long=3", env={"QXOAPI_TRACE_BODIES": "1"})
        self.expect(r, 0)
        self.assertIn("QXOAPIPXG: QXOAPIPXG::PseudoClientConnectionImpl::WaitForResult: serialized output "
                      "parameters after call Sample.Sum:'' -- {\"sum\":5}", r.err)
        self.assertNotIn("QXOAPIPXG", tool("call", "Sample.Sum").err)
        self.expect(tool("call", "--trace", "loud", "Sample.Sum"), 3)


class Peer(http.server.ThreadingHTTPServer):
    """Answers each path as the test set it up, and records the requests."""

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            self.do_POST()

        def do_POST(self):
            body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
            self.server.requests.append((self.path, {k.lower(): v for k, v in self.headers.items()}, body,
                                         self.command))
            status, answer, *extra = self.server.answers.get(self.path, (404, b""))
            self.send_response(status)
            for name, value in (extra[0] if extra else []):
                self.send_header(name, value)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(answer)))
            self.end_headers()
            self.wfile.write(answer)

        def log_message(self, *args):
            pass

    def __init__(self):
        super().__init__(("127.0.0.1", 0), Peer.Handler)
        self.requests, self.answers = [], {}
        self.thread = threading.Thread(target=self.serve_forever, daemon=True)
        self.thread.start()

    def url(self):
        return "http://127.0.0.1:%d" % self.server_address[1]


class CallHttpTest(ToolCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.peer = Peer()

    @classmethod
    def tearDownClass(cls):
        cls.peer.shutdown()
        cls.peer.server_close()
        super().tearDownClass()

    def setUp(self):
        self.peer.requests.clear()
        self.peer.answers.clear()

    def test_request_carries_path_headers_and_body(self):
        self.peer.answers["/api/v1.0/srv1.Sample.Sum"] = (200, b'{"sum":42,"other":1}')
        session = self.write("session", SECRET + "\nsecond line\n")
        r = tool("call", "--server", self.peer.url(), "--session-file", path_arg(session), "--object", "srv1",
                 "--show-in", "Sample.Sum", "a:long=2", "b:long=40")
        self.expect(r, 0)
        self.assertTrue(r.out.endswith('out-parameters:\n{\n  "sum": 42,\n  "other": 1\n}\n'), r.out)
        path, headers, body, _ = self.peer.requests[0]
        self.assertEqual("/api/v1.0/srv1.Sample.Sum", path)
        self.assertEqual("application/json", headers["content-type"])
        self.assertEqual(SECRET, headers["x-zmc-session"])
        self.assertEqual(b'{"a":2,"b":40}', body)
        shown = r.out[r.out.index("{"):r.out.index("out-parameters")]
        self.assertEqual(json.loads(body), json.loads(shown))
        self.assertNotIn(SECRET, r.out + r.err)

    def test_session_from_the_environment_or_none(self):
        self.peer.answers["/api/v1.0/Sample.Sum"] = (200, b'{"sum":1}')
        self.expect(tool("call", "--server", self.peer.url(), "Sample.Sum", env={"QXOAPI_SESSION": SECRET}), 0)
        self.expect(tool("call", "--server", self.peer.url(), "Sample.Sum"), 0)
        self.assertEqual(SECRET, self.peer.requests[0][1]["x-zmc-session"])
        self.assertNotIn("x-zmc-session", self.peer.requests[1][1])
        # a session that would end its header is refused before anything is sent
        r = tool("call", "--server", self.peer.url(), "Sample.Sum", env={"QXOAPI_SESSION": "a\tb"})
        self.expect(r, 4)
        self.assertEqual(2, len(self.peer.requests))

    def test_pxgerror_answer_is_raised_with_every_detail(self):
        error = {"PxgError": {"code": 4001, "subcode": 7, "module": "SAMPLE", "file": "srv/tasks", "line": 12,
                              "message": "The sample call failed: x",
                              "locdata": {"type": "params", "value": {"format-id": 4001, "format": "ignored",
                                                                      "locmodule": "SAMPLE", "args": ["x", "y"]}}}}
        self.peer.answers["/api/v1.0/Sample.Fail"] = (200, json.dumps(error).encode())
        r = tool("call", "--server", self.peer.url(), "Sample.Fail")
        self.expect(r, 2)
        self.assertIn("  module: SAMPLE\n  code: 4001\n  subcode: 7\n  message: The sample call failed: x\n"
                      "  file: srv/tasks\n  line: 12\n  localisation: format-id 4001, module SAMPLE\n"
                      '    format: "The sample call failed: %1"\n    args: ["x", "y"]\n', r.err)

    def test_server_texts_reach_the_terminal_without_control_characters(self):
        # A hostile server's texts: an escape sequence that retitles the
        # window, a C1 control, a line of its own.
        hostile = "\x1b]0;owned\x07 \u009b2J\nqxoapi: fake"
        error = {"PxgError": {"code": 1, "subcode": 0, "module": "M\x1b[2J", "file": "f\x07", "line": 1,
                              "message": hostile}}
        self.peer.answers["/api/v1.0/Sample.Fail"] = (200, json.dumps(error).encode())
        self.peer.answers["/api/v1.0/"] = (200, json.dumps({"methods": ["A.b" + hostile]}).encode())
        failed = tool("call", "--server", self.peer.url(), "Sample.Fail")
        self.expect(failed, 2)
        self.assertIn("  module: M\\u001B[2J\n", failed.err)
        self.assertIn("  message: \\u001B]0;owned\\u0007 \\u009B2J\\u000Aqxoapi: fake\n  file: f\\u0007\n",
                      failed.err)
        listed = tool("call", "--list", "--server", self.peer.url())
        self.expect(listed, 0)
        self.assertEqual("A.b\\u001B]0;owned\\u0007 \\u009B2J\\u000Aqxoapi: fake\n", listed.out)
        for r in (failed, listed):
            self.assertFalse(any(ord(c) < 0x20 and c != "\n" or 0x7F <= ord(c) <= 0x9F for c in r.out + r.err),
                             repr(r))

    def test_answer_statuses(self):
        refused = "qxoapi: the server %s refused the session (401 or 403): give the right one with --session-file " \
            "or QXOAPI_SESSION\n"
        rows = [
            (401, b"", 6, refused, 1184, ""),
            (403, b"", 6, refused, 1184, ""),
            (500, b"", 2, "qxoapi: the call Sample.Sum raised an error\n", 1182, "Server answers with error code:500"),
            (404, b"", 7, "qxoapi: no method Sample.Sum (%s)\n", 1182, "Server answers with error code:404"),
            (200, b"abc", 2, "qxoapi: the call Sample.Sum raised an error\n", 1182,
             "JSON parse error: Invalid value. Error symbol position:0"),
        ]
        for status, body, rc, first, code, message in rows:
            with self.subTest(status=status, body=body):
                self.peer.answers["/api/v1.0/Sample.Sum"] = (status, body)
                r = tool("call", "--server", self.peer.url(), "Sample.Sum", env={"QXOAPI_SESSION": "s"})
                self.expect(r, rc)
                self.assertTrue(r.err.startswith(first.replace("%s", self.peer.url())), repr(r))
                self.assertIn("  module: QXSTD\n  code: %d\n  subcode: 0\n  message: %s\n" % (code, message), r.err)

    def test_out_parameters_of_a_method_the_tool_does_not_know(self):
        self.peer.answers["/api/v1.0/Tasks.List"] = (
            200, b'{"count":2,"names":["a","b"],"when":"1970-01-02","extra":1}')
        r = tool("call", "--server", self.peer.url(), "Tasks.List", "--out", "count:int", "--out", "names",
                 "--out", "when:datetime", "--out", "absent")
        self.assertEqual({"count": 2, "names": ["a", "b"], "when": "1970-01-02T00:00:00Z"}, self.out_json(r))

    def test_every_out_parameter_without_out(self):
        answer = ('{"count":2,"big":5000000000,"u":18446744073709551615,"r":0.5,"names":["a",null],"when":"1970-01-02","none":null,'
                  '"p":{"id":{"type":"long","value":-5000000000},"t":{"type":"datetime","value":"1970-01-02T00:00:00Z"}},'
                  '"count":3}')
        self.peer.answers["/api/v1.0/Tasks.List"] = (200, answer.encode())
        r = tool("call", "-c", "--server", self.peer.url(), "Tasks.List", env={"QXOAPI_SESSION": "s"})
        self.expect(r, 0)
        # In the answer's order, a repeated name once with its last value.
        self.assertEqual('{"count":3,"big":5000000000,"u":18446744073709551615,"r":0.5,"names":["a",null],"when":"1970-01-02","none":null,'
                         '"p":{"id":{"type":"long","value":-5000000000},'
                         '"t":{"type":"datetime","value":"1970-01-02T00:00:00Z"}}}\n', r.out)
        self.assertEqual("", r.err)
        self.peer.answers["/api/v1.0/Tasks.List"] = (200, b"{}")
        self.assertEqual({}, self.out_json(tool("call", "--server", self.peer.url(), "Tasks.List")))

    def test_list_asks_the_server(self):
        self.peer.answers["/api/v1.0/"] = (200, b'{"methods":["A.b","C.d"]}')
        r = tool("call", "--list", "--server", self.peer.url(), env={"QXOAPI_SESSION": SECRET})
        self.expect(r, 0)
        self.assertEqual("A.b\nC.d\n", r.out)
        path, headers, _, command = self.peer.requests[0]
        self.assertEqual(("GET", "/api/v1.0/", SECRET), (command, path, headers["x-zmc-session"]))
        rows = [
            (401, b"", 6, "qxoapi: the server %s refused the session (401 or 403): give the right one with "
                          "--session-file or QXOAPI_SESSION\n"),
            (404, b"", 2, "qxoapi: the server %s does not list its methods (HTTP status 404)\n"),
            (200, b"[", 2, "qxoapi: the call --list raised an error\n"),
        ]
        for status, body, rc, text in rows:
            with self.subTest(status=status, body=body):
                self.peer.answers["/api/v1.0/"] = (status, body)
                r = tool("call", "--list", "--server", self.peer.url(), env={"QXOAPI_SESSION": "s"})
                self.expect(r, rc)
                self.assertEqual("", r.out)
                self.assertTrue(r.err.startswith(text.replace("%s", self.peer.url())), repr(r))

    def test_verbose_shows_both_heads_with_the_session_hidden(self):
        # the answer echoes the session under a name in another case
        self.peer.answers["/api/v1.0/Sample.Sum"] = (200, b'{"sum":42}', [("x-ZMC-session", SECRET)])
        r = tool("call", "-v", "--server", self.peer.url(), "Sample.Sum", "a:long=2", env={"QXOAPI_SESSION": SECRET})
        self.expect(r, 0)
        self.assertEqual('{\n  "sum": 42\n}\n', r.out)
        handler = Peer.Handler
        self.assertEqual(
            "> POST /api/v1.0/Sample.Sum HTTP/1.1\n> Host: %s\n> Content-Type: application/json\n"
            "> X-ZMC-Session: (hidden)\n> Content-Length: 7\n>\n"
            "< HTTP/1.0 200 OK\n< Server: %s %s\n< Date: D\n< x-ZMC-session: (hidden)\n"
            "< Content-Type: application/json\n< Content-Length: 10\n<\n"
            % (self.peer.url()[len("http://"):], handler.server_version, handler.sys_version),
            re.sub(r"< Date: .*\n", "< Date: D\n", r.err))
        self.assertNotIn(SECRET, r.out + r.err)
        # Without -v nothing of it.
        self.assertEqual("", tool("call", "--server", self.peer.url(), "Sample.Sum",
                                  env={"QXOAPI_SESSION": SECRET}).err)

    def test_verbose_on_refusals_and_the_listing(self):
        self.peer.answers["/api/v1.0/"] = (401, b"")
        self.peer.answers["/api/v1.0/Sample.Sum"] = (404, b"")
        rows = [(("call", "--list"), 6, "> GET /api/v1.0/ HTTP/1.1\n", "< HTTP/1.0 401 Unauthorized\n"),
                (("call", "Sample.Sum"), 7, "> POST /api/v1.0/Sample.Sum HTTP/1.1\n", "< HTTP/1.0 404 Not Found\n")]
        for args, rc, request, status in rows:
            with self.subTest(args=args):
                r = tool(*args, "--verbose", "--server", self.peer.url(), env={"QXOAPI_SESSION": SECRET})
                self.expect(r, rc)
                self.assertTrue(r.err.startswith(request + "> Host: "), repr(r))
                self.assertIn("> X-ZMC-Session: (hidden)\n", r.err)
                # the heads come before the error's report
                self.assertLess(r.err.index(status), r.err.index("\nqxoapi: "))
                self.assertNotIn(SECRET, r.err)
        # a refused connection sent nothing, so shows nothing
        with socket_closed_port() as port:
            r = tool("call", "-v", "--server", "http://127.0.0.1:%d" % port, "Sample.Sum", env={"QXOAPI_SESSION": "s"})
        self.expect(r, 8)
        self.assertNotIn("> ", r.err)
        r = tool("call", "-v", "Sample.Sum", "a:long=1", "b:long=2")
        self.expect(r, 0)
        self.assertEqual("qxoapi: note: a call in process has no HTTP exchange; -v shows nothing\n", r.err)

    def test_max_answer_bounds_the_answer_body(self):
        self.peer.answers["/api/v1.0/Tasks.Big"] = (200, b'{"count":2}')  # 11 bytes
        rows = [("11", 0, None), ("10", 8, "answer body larger than the limit of 10 bytes"), ("0", 0, None)]
        for limit, rc, text in rows:
            with self.subTest(limit=limit):
                r = tool("call", "--server", self.peer.url(), "--max-answer", limit, "Tasks.Big", "--out", "count:int")
                self.expect(r, rc)
                if text:
                    self.assertIn("  module: QXTR\n  code: 2208\n  subcode: 0\n  message: HTTP POST /api/v1.0/Tasks.Big on "
                                  "connection 1 (%s) failed: %s\n" % (self.peer.url(), text), r.err)
                else:
                    self.assertEqual({"count": 2}, self.out_json(r))
        self.expect(tool("call", "--server", self.peer.url(), "--max-answer", "-1", "Tasks.Big"), 3)

    def test_unreachable_server_and_bad_url(self):
        with socket_closed_port() as port:
            r = tool("call", "--server", "http://127.0.0.1:%d" % port, "--timeout", "5", "Sample.Sum")
        self.expect(r, 8)
        self.assertTrue(r.err.startswith(
            "qxoapi: warning: no session (--session-file or QXOAPI_SESSION); the server may refuse the call\n"
            "qxoapi: the exchange with http://127.0.0.1:%d failed\n  module: QXTR\n  code: 2203\n" % port), repr(r))
        r = tool("call", "--server", "ftp://127.0.0.1/", "Sample.Sum")
        self.expect(r, 3)
        self.assertIn("--server ftp://127.0.0.1/ is refused", r.err)


class socket_closed_port:
    """A loopback port that nothing listens on."""

    def __enter__(self):
        import socket
        s = socket.socket()
        s.bind(("127.0.0.1", 0))
        self.port = s.getsockname()[1]
        s.close()
        return self.port

    def __exit__(self, *args):
        return False


class Server:
    """A serve process (or a program of the tests' own) on a free loopback port."""

    def __init__(self, cmd, port_file):
        env = dict(os.environ)
        env.pop("QXOAPI_SESSION", None)
        env.pop("QXSTD_TRACE", None)
        self.proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
        deadline = time.time() + 20
        while not os.path.exists(port_file):
            if self.proc.poll() is not None or time.time() > deadline:
                raise AssertionError("the server did not start: %r" % (self.proc.communicate(timeout=5),))
            time.sleep(0.05)
        with open(port_file) as f:
            self.port = int(f.read())
        self.url = "http://127.0.0.1:%d" % self.port

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
        out, err = self.proc.communicate(timeout=20)
        return self.proc.returncode, out.decode(), err.decode()

    def post(self, path, body, headers=None):
        req = urllib.request.Request(self.url + path, data=body, headers=headers or {}, method="POST")
        try:
            with urllib.request.urlopen(req, timeout=20) as resp:
                return resp.status, resp.read()
        except urllib.error.HTTPError as e:
            return e.code, e.read()


class ServeTest(ToolCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        if windows():
            raise unittest.SkipTest("serve is in the native build only")
        session = os.path.join(cls.tmp, "session")
        with open(session, "w") as f:
            f.write(SECRET + "\n")
        cls.session = session
        cls.server = Server([OPTS.tool, "serve", "--port", "0", "--port-file", os.path.join(cls.tmp, "port"),
                             "--session-file", session], os.path.join(cls.tmp, "port"))

    @classmethod
    def tearDownClass(cls):
        if hasattr(cls, "server"):
            cls.server.stop()
        super().tearDownClass()

    def call(self, *args):
        return tool("call", "--server", self.server.url, "--session-file", self.session, *args)

    def test_calls_through_the_server(self):
        self.assertEqual({"sum": 42}, self.out_json(self.call("Sample.Sum", "a:long=2", "b:long=40")))
        r = self.call("Sample.Echo", "--object", "o.1", "text=h\u00e9", 'data:params={"n":[1,2.5]}')
        self.assertEqual({"text": "h\u00e9", "data": {"n": [1, {"type": "double", "value": 2.5}]}, "object": "o.1"},
                         self.out_json(r))

    def test_raised_error_reaches_the_client_whole(self):
        r = self.call("Sample.Fail", "reason=r1")
        self.expect(r, 2)
        self.assertIn("  module: SAMPLE\n  code: 4001\n  subcode: 7\n  message: The sample call failed: r1\n"
                      "  file: tools/qxoapi/samples\n", r.err)
        self.assertIn('  localisation: format-id 4001, module SAMPLE\n    format: "The sample call failed: %1"\n'
                      '    args: ["r1"]\n', r.err)

    def test_http_answers(self):
        good = {"X-ZMC-Session": SECRET}
        status, body = self.server.post("/api/v1.0/Sample.Fail", b'{"reason":"r2"}', good)
        self.assertEqual(200, status)
        error = json.loads(body)["PxgError"]
        self.assertEqual({"code": 4001, "subcode": 7, "module": "SAMPLE", "file": "tools/qxoapi/samples",
                          "message": "The sample call failed: r2"},
                         {k: v for k, v in error.items() if k not in ("line", "locdata")})
        self.assertEqual({"type": "params", "value": {"format-id": 4001, "format": "The sample call failed: %1",
                                                      "locmodule": "SAMPLE", "args": ["r2"]}}, error["locdata"])
        rows = [
            ("/api/v1.0/Sample.Sum", b"{}", {}, 401),
            ("/api/v1.0/Sample.Sum", b"{}", {"X-ZMC-Session": SECRET + "x"}, 401),
            ("/api/v1.0/Sample.Sum", b"abc", good, 400),
            ("/api/v1.0/Sample.Sum", b'{"o":{"x":null}}', good, 400),
            ("/api/v1.0/Nope.Nothing", b"{}", good, 404),
            ("/api/v1.0/Sum", b"{}", good, 404),
            ("/api/v2/Sample.Sum", b"{}", good, 404),
            ("/api/v1.0/", b"{}", good, 405),
            ("/api/v1.0/Sample.Sum", b'{"a":1,"b":2}', good, 200),
        ]
        for path, body, headers, expected in rows:
            with self.subTest(path=path, body=body, headers=headers):
                status, answer = self.server.post(path, body, headers)
                self.assertEqual(expected, status, answer)
                self.assertNotIn(SECRET.encode(), answer)
        status, answer = self.server.post("/api/v1.0/Sample.Sum", b"abc", good)
        self.assertIn(b"code: 1182", answer)

    def test_list_through_the_server_needs_the_session(self):
        r = self.call("--list")
        self.expect(r, 0)
        self.assertEqual(tool("call", "--list").out, r.out)
        for env in ({}, {"QXOAPI_SESSION": "wrong"}):
            with self.subTest(env=env):
                r = tool("call", "--list", "--server", self.server.url, env=env)
                self.expect(r, 6)
                self.assertEqual("", r.out)
                self.assertIn("refused the session (401 or 403)", r.err)

    def test_wrong_session_is_refused(self):
        r = tool("call", "--server", self.server.url, "Sample.Sum", env={"QXOAPI_SESSION": "wrong"})
        self.expect(r, 6)
        self.assertIn("  code: 1184\n", r.err)

    def test_serves_on_loopback_and_stops_on_sigterm(self):
        port_file = os.path.join(self.tmp, "port2")
        server = Server([OPTS.tool, "serve", "--port", "0", "--port-file", port_file, "--limit", "10"], port_file)
        self.assertEqual(200, server.post("/api/v1.0/Sample.Sum", b'{"a":1}')[0])
        self.assertEqual(400, server.post("/api/v1.0/Sample.Sum", b'{"a":1,"b":2}')[0])
        rc, out, err = server.stop()
        self.assertEqual(0, rc, err)
        self.assertEqual("qxoapi serve: listening on http://127.0.0.1:%d\n" % server.port, out)
        self.assertIn("qxoapi serve: POST /api/v1.0/Sample.Sum -> 200", err)
        self.assertTrue(err.endswith("qxoapi serve: stopped\n"), err)

    def test_methods_a_program_registers(self):
        self.assertIsNotNone(OPTS.custom_server, "the custom server was not built (Boost is missing)")
        port_file = os.path.join(self.tmp, "port3")
        server = Server([OPTS.custom_server, port_file], port_file)
        try:
            r = tool("call", "--server", server.url, "Tasks.List", "limit:int=2", "--out", "count:int",
                     "--out", "names:array")
            self.assertEqual({"count": 2, "names": ["task1", "task2"]}, self.out_json(r))
            self.assertEqual(404, server.post("/api/v1.0/Sample.Sum", b"{}")[0])
        finally:
            self.assertEqual(0, server.stop()[0])

    def test_demo_script(self):
        script = os.path.join(OPTS.source, "scripts", "demo.sh")
        proc = subprocess.run(["bash", script], env=dict(os.environ, QXOAPI_TOOL=OPTS.tool),
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
        out = proc.stdout.decode()
        self.assertEqual(0, proc.returncode, out)
        self.assertIn("in-parameters (Sample.Echo, to http://127.0.0.1:", out)
        self.assertIn("out-parameters:", out)
        self.assertIn("qxoapi serve: POST /api/v1.0/Sample.Echo -> 200", out)
        self.assertIn("qxoapi serve: stopped", out)


def http_answers(data):
    """The answers in what a server wrote: (status, headers, body) each."""
    answers = []
    while b"\r\n\r\n" in data:
        head, data = data.split(b"\r\n\r\n", 1)
        lines = head.decode("latin-1").split("\r\n")
        headers = {k.strip().lower(): v.strip() for k, v in (l.split(":", 1) for l in lines[1:])}
        status = int(lines[0].split()[1])
        if status == 100:
            continue
        length = int(headers.get("content-length", "0"))
        if len(data) < length:
            break
        answers.append((status, headers, data[:length]))
        data = data[length:]
    return answers


def exchange(port, chunks, count=1, timeout=20):
    """Writes the chunks (bytes, or an iterable of them) on one connection
    while reading what comes back, until count answers came or the server
    closed; answers the answers. A server that closes early only ends the
    writing."""
    sock = socket.create_connection(("127.0.0.1", port))

    def send():
        try:
            for chunk in [chunks] if isinstance(chunks, bytes) else chunks:
                sock.sendall(chunk)
        except OSError:
            pass

    writer = threading.Thread(target=send, daemon=True)
    writer.start()
    sock.settimeout(timeout)
    data = b""
    try:
        while len(http_answers(data)) < count:
            part = sock.recv(1 << 16)
            if not part:
                break
            data += part
    except (ConnectionResetError, socket.timeout):
        pass
    sock.close()
    writer.join(timeout)
    return http_answers(data)


def request(path, body=b"{}", session=SECRET.encode(), extra=b""):
    head = b"POST " + path + b" HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
    if session is not None:
        head += b"X-ZMC-Session: " + session + b"\r\n"
    return head + extra + b"Content-Length: %d\r\n\r\n" % len(body) + body


def repeated(chunk, total):
    for _ in range(total // len(chunk)):
        yield chunk


def memory_kib(pid, field):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise AssertionError("no %s for %d" % (field, pid))


MIB = 1 << 20
SUM = b"/api/v1.0/Sample.Sum"


class HardenedServeTest(ToolCase):
    """What a client on loopback can send to serve, and what it gets."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        if windows():
            raise unittest.SkipTest("serve is in the native build only")
        cls.session = os.path.join(cls.tmp, "session")
        with open(cls.session, "w") as f:
            f.write(SECRET + "\n")
        cls.servers = []

    @classmethod
    def tearDownClass(cls):
        for server in cls.servers:
            server.stop()
        super().tearDownClass()

    def serve(self, *args):
        port_file = os.path.join(self.tmp, "port-%d" % len(self.servers))
        server = Server([OPTS.tool, "serve", "--quiet", "--port", "0", "--port-file", port_file,
                         "--session-file", self.session] + list(args), port_file)
        self.servers.append(server)
        return server

    def statuses(self, port, chunks, timeout=20):
        return [a[0] for a in exchange(port, chunks, timeout=timeout)]

    def test_malformed_and_oversized_requests_get_their_status(self):
        server = self.serve()
        junk_head = b"POST /api/v1.0/Sample.Sum HTTP/1.1\r\nX-ZMC-Session: " + SECRET.encode() + b"\r\n"
        rows = [
            ("head over 16 KiB", request(SUM, extra=b"X-Pad: " + b"a" * 17000 + b"\r\n"), [431]),
            ("101 headers", request(SUM, extra=b"".join(b"X-%d: 1\r\n" % i for i in range(101))), [431]),
            ("path over 4096 bytes", request(SUM + b"?" + b"a" * 4100), [414]),
            ("gzip content", request(SUM, body=b"\x1f\x8b", extra=b"Content-Encoding: gzip\r\n"), [415]),
            ("gzip transfer coding", junk_head + b"Transfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n", [415]),
            ("no length", junk_head + b"\r\n{}", [411]),
            ("unknown expectation", request(SUM, extra=b"Expect: miracles\r\n"), [417]),
            ("not POST", b"GET /api/v1.0/Sample.Sum HTTP/1.1\r\nHost: x\r\n\r\n", [405]),
            ("not HTTP", b"\x00\x01\x02 hello\r\n\r\n", [400]),
            ("bad chunk", junk_head + b"Transfer-Encoding: chunked\r\n\r\nzz\r\n", [400]),
            ("length over 64 MiB", junk_head + b"Content-Length: %d\r\n\r\n" % (64 * MIB + 1), [413]),
            # a continue is sent before the body is read
            ("expects continue", request(SUM, body=b'{"a":1,"b":2}', extra=b"Expect: 100-continue\r\n"), [200]),
        ]
        for name, data, expected in rows:
            with self.subTest(name):
                self.assertEqual(expected, self.statuses(server.port, data))

    def test_abuse_is_refused_and_memory_stays_bounded(self):
        server = self.serve()
        self.assertEqual([200], self.statuses(server.port, request(SUM, b'{"a":1,"b":2}')))
        idle = memory_kib(server.proc.pid, "VmRSS")
        chunked_head = b"POST /api/v1.0/Sample.Sum HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n"
        packer = zlib.compressobj(9, zlib.DEFLATED, 31)
        bomb = b"".join(packer.compress(b"{" + b" " * (MIB - 2) + b"}" if i == 0 else b" " * MIB) for i in range(256))
        bomb += packer.flush()
        rows = [
            # no end of line, no session needed
            ("1 GiB request line", itertools.chain([b"POST /"], repeated(b"a" * MIB, 1024 * MIB)), [431]),
            ("1 GiB header line", itertools.chain([b"POST / HTTP/1.1\r\nX: "], repeated(b"a" * MIB, 1024 * MIB)),
             [431]),
            ("100 MiB chunked body", itertools.chain([chunked_head], repeated(b"100000\r\n" + b" " * MIB + b"\r\n",
                                                                                100 * MIB)), [413]),
            # refused from its head: not one byte of it is inflated
            ("compressed body", request(SUM, body=bomb, extra=b"Content-Encoding: gzip\r\n"), [415]),
            ("body without length", itertools.chain([b"POST /api/v1.0/Sample.Sum HTTP/1.1\r\n\r\n"],
                                                    repeated(b"a" * MIB, 256 * MIB)), [411]),
        ]
        for name, data, expected in rows:
            with self.subTest(name):
                self.assertEqual(expected, self.statuses(server.port, data, timeout=60))
        peak = memory_kib(server.proc.pid, "VmHWM")
        # the body cap itself (64 MiB) is the most one request may hold; a
        # sanitizer keeps freed memory aside, so its figures say nothing here
        if "ASAN_OPTIONS" not in os.environ:
            self.assertLess(peak - idle, 72 * 1024, "peak %d KiB, idle %d KiB" % (peak, idle))
        self.assertEqual([200], self.statuses(server.port, request(SUM, b'{"a":1,"b":2}')))

    def test_pipelined_calls_answered_in_order(self):
        server = self.serve()
        calls = b"".join(request(SUM, b'{"a":%d,"b":1}' % i) for i in range(3))
        answers = exchange(server.port, calls, count=3)
        self.assertEqual([(200, {"sum": 1}), (200, {"sum": 2}), (200, {"sum": 3})],
                         [(a[0], json.loads(a[2])) for a in answers])

    def test_control_characters_in_path_or_session_are_never_dispatched(self):
        server = self.serve()
        rows = [
            (SUM + b"%00anything", SECRET.encode(), 400),
            (SUM + b"%0aX", SECRET.encode(), 400),
            (SUM + b"%7F", SECRET.encode(), 400),
            (SUM + b"%G0", SECRET.encode(), 400),
            (SUM + b"\x00x", SECRET.encode(), 400),
            (SUM, SECRET.encode() + b"\x00anything", 400),
            (SUM, SECRET[:4].encode() + b"\x01" + SECRET[4:].encode(), 400),
            (SUM, SECRET[:4].encode() + b"\t" + SECRET[4:].encode(), 401),
            (SUM, SECRET.encode() + b"\r\nX-ZMC-Session: " + SECRET.encode(), 401),
            # escapes that decode to ordinary characters, and a query, are fine
            (b"/api/v1.0/Sample%2ESum?x=1", SECRET.encode(), 200),
        ]
        for path, session, expected in rows:
            with self.subTest(path=path, session=session):
                self.assertEqual([expected], self.statuses(server.port, request(path, session=session)))

    def test_the_log_shows_targets_in_visible_ascii_only(self):
        port_file = os.path.join(self.tmp, "port-log")
        server = Server([OPTS.tool, "serve", "--port", "0", "--port-file", port_file, "--session-file",
                         self.session], port_file)
        rows = [
            # CSI, OSC and ST as C1 controls in UTF-8: a terminal may act on them
            (b"/api/v1.0/Sample.\xc2\x9b2J\xc2\x9d0;t\xc2\x9cSum", b"/api/v1.0/Sample.%C2%9B2J%C2%9D0;t%C2%9CSum", 404),
            (b"/api/v1.0/Sample.\x9b2JSum", b"/api/v1.0/Sample.%9B2JSum", 404),
            (b"/api/v1.0/caf\xc3\xa9.Sum", b"/api/v1.0/caf%C3%A9.Sum", 404),
            (b"/api/v1.0/Sample%2ESum?x=%1b", b"/api/v1.0/Sample%2ESum?x=%1b", 200),
        ]
        for path, _, expected in rows:
            self.assertEqual([expected], self.statuses(server.port, request(path)))
        rc, _, err = server.stop()
        self.assertEqual(0, rc, err)
        lines = err.encode().split(b"\n")
        for _, shown, expected in rows:
            with self.subTest(shown=shown):
                start = b"qxoapi serve: POST %s -> %d " % (shown, expected)
                self.assertTrue(any(line.startswith(start) for line in lines), err)
        for line in lines:
            self.assertTrue(all(0x20 <= c < 0x7F for c in line), line)

    def test_second_server_on_the_same_port_fails(self):
        server = self.serve()
        r = tool("serve", "--port", str(server.port), "--session-file", self.session, timeout=20)
        self.expect(r, 4)
        self.assertIn("qxoapi: cannot listen on 127.0.0.1:%d: address already in use" % server.port, r.err)
        self.assertEqual([200], self.statuses(server.port, request(SUM)))

    def drippers(self, port, count):
        """Connections that send a request head one byte at a time, forever."""
        socks = [socket.create_connection(("127.0.0.1", port)) for _ in range(count)]
        stop = threading.Event()

        def drip():
            for byte in itertools.cycle(b"POST /api/v1.0/Sample.Sum HTTP/1.1\r\nX-Pad: " + b"a" * 100):
                for s in socks:
                    try:
                        s.send(bytes([byte]))
                    except OSError:
                        pass
                if stop.wait(0.2):
                    return

        threading.Thread(target=drip, daemon=True).start()
        self.addCleanup(lambda: [stop.set()] + [s.close() for s in socks])
        return socks

    def test_slow_clients_neither_starve_others_nor_outlive_their_deadline(self):
        server = self.serve("--request-timeout", "2", "--threads", "2")
        socks = self.drippers(server.port, 20)
        time.sleep(0.5)
        for _ in range(3):
            self.assertEqual({"sum": 3}, self.out_json(
                tool("call", "--server", server.url, "--session-file", self.session, "--timeout", "5",
                     "Sample.Sum", "a:long=1", "b:long=2")))
        # the deadline holds although a byte comes every 0.2 s
        socks[0].settimeout(10)
        data = b""
        while b"\r\n\r\n" not in data:
            part = socks[0].recv(4096)
            self.assertTrue(part, "closed without an answer")
            data += part
        self.assertEqual(408, http_answers(data)[0][0])

    def test_connection_caps(self):
        rows = [(["--max-client-connections", "3"], 3), (["--max-connections", "2"], 2)]
        for args, cap in rows:
            with self.subTest(args=args):
                server = self.serve(*args)
                held = [socket.create_connection(("127.0.0.1", server.port)) for _ in range(cap)]
                time.sleep(0.3)
                self.assertEqual([503], self.statuses(server.port, request(SUM)))
                held.pop().close()
                time.sleep(0.3)
                self.assertEqual([200], self.statuses(server.port, request(SUM)))
                for s in held:
                    s.close()

    def test_stop_lets_calls_in_flight_finish_then_exits(self):
        server = self.serve("--grace", "2")
        idle = socket.create_connection(("127.0.0.1", server.port))
        self.addCleanup(idle.close)
        self.drippers(server.port, 1)
        body = b'{"a":40,"b":2}'
        in_flight = socket.create_connection(("127.0.0.1", server.port))
        self.addCleanup(in_flight.close)
        data = request(SUM, body)
        in_flight.sendall(data[:-5])
        time.sleep(0.3)
        started = time.time()
        server.proc.send_signal(signal.SIGTERM)
        time.sleep(0.3)
        # no new connection is taken, the idle one is closed at once
        with self.assertRaises(OSError):
            with socket.create_connection(("127.0.0.1", server.port), timeout=2) as late:
                late.recv(1)
        idle.settimeout(2)
        self.assertEqual(b"", idle.recv(1))
        in_flight.sendall(data[-5:])
        in_flight.settimeout(5)
        answer = b""
        while True:
            part = in_flight.recv(4096)
            if not part:
                break
            answer += part
        self.assertEqual([(200, "close", {"sum": 42})],
                         [(a[0], a[1]["connection"], json.loads(a[2])) for a in http_answers(answer)])
        # the dripping client is cut off at the end of the grace period
        rc, _, err = server.stop()
        self.assertLess(time.time() - started, 5)
        self.assertEqual(0, rc, err)
        self.assertTrue(err.endswith("qxoapi serve: stopped\n"), err)

    def test_second_signal_ends_the_grace_period(self):
        server = self.serve("--grace", "60")
        self.drippers(server.port, 1)
        time.sleep(0.3)
        started = time.time()
        server.proc.send_signal(signal.SIGTERM)
        time.sleep(0.3)
        self.assertIsNone(server.proc.poll())
        rc, _, err = server.stop()
        self.assertLess(time.time() - started, 5)
        self.assertEqual(0, rc, err)


def main():
    global OPTS
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--emulator")
    parser.add_argument("--custom-server")
    OPTS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
