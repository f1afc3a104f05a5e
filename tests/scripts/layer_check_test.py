#!/usr/bin/env python3
"""The layer check on small planted trees: each case one file with one include."""

import os
import subprocess
import sys
import tempfile
import unittest

CHECK = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(
    os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check-layers.py")

# file, the include line, whether the check refuses it
CASES = [
    ("serial/port.cpp", '#include "util/files.h"', False),
    ("serial/port.cpp", '#include "instrument/tec_instrument.h"', True),
    ("serial/port.h", '#include "app/station/station_log.h"', True),
    ("instrument/link.cpp", '#include "serial/serial_port.h"', False),
    ("instrument/link.cpp", '#include "app/procedure/run_setup.h"', True),
    ("util/text.cpp", '#include "serial/platform.h"', True),
    ("util/text.cpp", '#include "instrument/ee_layout.h"', True),
    ("util/text.cpp", "#include <string>", False),
    ("util/text.cpp", "#include <QString>", True),
    ("instrument/link.cpp", "#include <QtCore/QObject>", True),
    ("sim/unit.cpp", '#include "instrument/ee_layout.h"', False),
    ("sim/unit.cpp", '#include "app/init/batch_run.h"', True),
    ("app/init/main.cpp", "#include <QString>", False),
    ("app/init/main.cpp", '#include "app/init/console_seam.h"', False),
    ("app/init/main.cpp", '#include "app/cli/exit_status.h"', False),
    ("app/init/main.cpp", '#include "app/procedure/run_setup.h"', False),
    ("app/init/main.cpp", '#include "app/monitor/monitor_options.h"', True),
    ("app/windows/dlg.cpp", '#include "app/desktop/molvex_settings_update_dlg.h"', True),
    ("app/dialog_run/run.cpp", '#include "app/desktop/gui_thread_seam.h"', True),
    ("app/dialog_run/run.cpp", '#include "app/station/station_log.h"', False),
    ("tests/app/init/test.cpp", '#include "app/monitor/monitor_options.h"', False),
    # Spaces around the hash are the preprocessor's too.
    ("serial/port.cpp", '  #  include "app/init/batch_run.h"', True),
]


class LayerCheckTest(unittest.TestCase):
    def test_planted_includes(self):
        for path, line, refused in CASES:
            with self.subTest(path=path, line=line), tempfile.TemporaryDirectory() as root:
                os.makedirs(os.path.join(root, os.path.dirname(path)))
                with open(os.path.join(root, path), "w", encoding="utf-8") as source:
                    source.write("// planted\n" + line + "\n")
                result = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
                self.assertEqual(result.returncode, 1 if refused else 0, result.stdout)
                if refused:
                    self.assertIn(path + ":2: includes", result.stdout)
                else:
                    self.assertEqual(result.stdout, "")

    def test_the_tree_keeps_its_layers(self):
        result = subprocess.run([sys.executable, CHECK], capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stdout)


if __name__ == "__main__":
    unittest.main()
