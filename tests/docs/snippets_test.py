#!/usr/bin/env python3
"""Every C++ block of the README and the guide is a piece of a program under
examples/, word for word, so that the documentation shows code that builds
and runs (the examples are built and run by ctest).

    snippets_test.py SOURCE-TREE"""

import os
import re
import sys
import unittest

SOURCE = None
DOCUMENTS = ["README.md", "docs/guide.md"]
BLOCK = re.compile(r"^```cpp\n(.*?)^```$", re.S | re.M)


def examples():
    folder = os.path.join(SOURCE, "examples")
    texts = {}
    for name in sorted(os.listdir(folder)):
        if name.endswith((".cpp", ".h")):
            with open(os.path.join(folder, name), encoding="utf-8") as f:
                texts[name] = f.read()
    return texts


class Snippets(unittest.TestCase):
    def test_every_block_is_in_an_example(self):
        texts = examples()
        self.assertTrue(texts, "no examples found")
        for document in DOCUMENTS:
            with open(os.path.join(SOURCE, document), encoding="utf-8") as f:
                blocks = BLOCK.findall(f.read())
            self.assertTrue(blocks, document + " has no C++ block")
            for block in blocks:
                with self.subTest(document=document, block=block.splitlines()[0]):
                    self.assertTrue(any(block in text for text in texts.values()),
                                    "this block of %s is in no file of examples/:\n%s" % (document, block))


if __name__ == "__main__":
    SOURCE = sys.argv.pop(1)
    unittest.main(verbosity=2)
