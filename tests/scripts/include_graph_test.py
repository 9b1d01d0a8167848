#!/usr/bin/env python3
"""The include-graph check against small trees: each case is one file with one include."""

import os
import subprocess
import sys
import tempfile

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts",
                     "check_include_graph.py")

# (file, include line, passes)
CASES = [
    ("broker/session.cpp", '#include "broker/pieces.h"', True),
    ("broker/session.cpp", '#include "platform/registry_store.h"', True),
    ("broker/session.cpp", '#include "signon/sign_on.h"', False),
    ("broker/session.cpp", '#include "dataaccess/query.h"', False),
    ("broker/session.cpp", '#include "broker/widgets/err_msg.h"', False),
    ("broker/session.cpp", '#include "../signon/sign_on.h"', False),
    ("broker/session.cpp", "#include <QString>", False),
    ("broker/session.cpp", "#include <QtCore/QString>", False),
    ("broker/session.cpp", "#include <string>", True),
    ("platform/store.cpp", '#include "broker/errors.h"', False),
    ("signon/sign_on.cpp", '#include "broker/carrowin.h"', True),
    ("signon/sign_on.cpp", '#include "signon/widgets/signon_form.h"', False),
    ("signon/sign_on.cpp", '#include "grid/widgets/sort_grid.h"', False),
    ("signon/sign_on.cpp", '#include "app/main_menu.h"', False),
    ("dataaccess/query.cpp", '#include "broker/carrowin.h"', True),
    ("dataaccess/query.cpp", "#include <QObject>", False),
    ("dataaccess/query.cpp", '#include "dataaccess/widgets/db_grid.h"', False),
    ("signon/widgets/form.cpp", '#include "broker/widgets/err_msg.h"', True),
    ("signon/widgets/form.cpp", "#include <QDialog>", True),
    ("broker/widgets/err_msg.cpp", '#include "signon/sign_on.h"', False),
    ("grid/widgets/sort_grid.cpp", '#include "broker/errors.h"', True),
    ("grid/widgets/sort_grid.cpp", '#include "grid/sorting.h"', True),
    ("grid/widgets/sort_grid.cpp", "#include <QPainter>", True),
    ("grid/widgets/sort_grid.cpp", '#include "signon/sign_on.h"', False),
    ("grid/sorting.cpp", '#include "grid/widgets/locale_text.h"', False),
    ("grid/sorting.cpp", "#include <QLocale>", False),
    ("cli/program.cpp", '#include "grid/csv_writer.h"', True),
    ("cli/program.cpp", '#include "grid/widgets/sort_grid.h"', False),
    ("app/main.cpp", '#include "signon/widgets/signon_form.h"', True),
    ("app/main.cpp", '#include "cli/program.h"', False),
    ("app/main.cpp", '#include "sim/sim_server.h"', False),
    ("records/main.cpp", '#include "dataaccess/widgets/db_grid.h"', True),
    ("records/main.cpp", '#include "app/main_menu.h"', False),
    ("cli/program.cpp", '#include "signon/sign_on.h"', True),
    ("cli/program.cpp", '#include "signon/widgets/signon_form.h"', False),
    ("cli/program.cpp", "#include <QCoreApplication>", False),
    ("cli/program.cpp", '#include "orders/display_logic.h"', True),
    ("cli/program.cpp", '#include "app/detail_display.h"', False),
    ("orders/display_logic.cpp", '#include "grid/grid_types.h"', True),
    ("orders/display_logic.cpp", '#include "app/detail_display.h"', False),
    ("orders/display_logic.cpp", "#include <QString>", False),
    ("sim/sim_server.cpp", '#include "sim/reply_writer.h"', True),
    ("sim/sim_server.cpp", '#include "broker/wire_format.h"', False),
    ("sim/signon_procedures.cpp", '#include "broker/cipher.h"', True),
    ("sim/signon_procedures.cpp", '#include "broker/session.h"', False),
    ("tests/broker/x_test.cpp", '#include "signon/widgets/signon_form.h"', True),
    ("tokens/token.cpp", '#include "broker/carrowin.h"', False),
]


def run_case(path, line):
    with tempfile.TemporaryDirectory() as root:
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full))
        with open(full, "w") as f:
            f.write(line + "\n")
        result = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
        return result.returncode == 0, result.stdout


def main():
    failures = 0
    for path, line, passes in CASES:
        ok, output = run_case(path, line)
        if ok != passes:
            failures += 1
            print(f"FAIL {path}: {line}: expected {'pass' if passes else 'a finding'}, got "
                  f"{'pass' if ok else output.strip()}")
        elif not ok and path not in output:
            failures += 1
            print(f"FAIL {path}: {line}: the finding does not name the file: {output.strip()}")
    print(f"{len(CASES) - failures} of {len(CASES)} cases as expected")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
