"""Writes the C++ header of the module's docstrings from rsexp/__init__.pyi, so
the stubs are the one source of the package's documentation. Each docstring is
led by the signature line that Python's inspect module reads.

Usage: docstrings.py STUBS HEADER
"""
import ast
import sys


def signature(function):
    """name(a, b=default) from a stub's def, without the annotations."""
    args = function.args.args
    defaults = [None] * (len(args) - len(function.args.defaults)) + function.args.defaults
    parts = [a.arg if d is None else f"{a.arg}={ast.literal_eval(d)!r}"
             for a, d in zip(args, defaults)]
    return f"{function.name}({', '.join(parts)})"


def main():
    stubs, header = sys.argv[1:]
    with open(stubs, encoding="utf-8") as f:
        tree = ast.parse(f.read())
    lines = ["// Made from rsexp/__init__.pyi by python/docstrings.py.", "#pragma once", "",
             "namespace docstring {"]
    for node in tree.body:
        if isinstance(node, ast.FunctionDef):
            text = f"{signature(node)}\n--\n\n{ast.get_docstring(node)}"
            lines.append(f'constexpr const char* {node.name} = R"doc({text})doc";')
    lines.append("}  // namespace docstring")
    with open(header, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
