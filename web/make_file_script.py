#!/usr/bin/python3
"""Writes a classic script that carries one of the site's files as a data: URL, for a page opened
from a file: URL: such a page may fetch none of the site's files, but it may run the scripts beside
it and fetch a data: URL.  Running the script sets self.siteFiles[NAME], NAME being the file's name.

Usage: web/make_file_script.py file type output.js
"""

import base64
import os
import sys


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__.strip())
    source, kind, output = sys.argv[1:]
    name = os.path.basename(source)
    with open(source, "rb") as file:
        data = base64.b64encode(file.read()).decode("ascii")
    with open(output, "w", encoding="ascii") as script:
        script.write(f"// {name} for a page opened from a file: URL (web/make_file_script.py).\n"
                     f"(self.siteFiles ??= {{}})['{name}'] = 'data:{kind};base64,{data}';\n")


if __name__ == "__main__":
    main()
