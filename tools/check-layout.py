#!/usr/bin/env python3
"""Checks the folder layout of src/: each folder includes only the folders below it, the
folders form no cycle, and each outside library is included only by its own folder.

Usage: check-layout.py [SOURCE_ROOT]. Prints every offending include and exits 1."""
import os
import re
import sys

# Each folder and the folders it may include, lowest first. A folder may use
# everything below it only through the ones it names here.
ALLOWED = {
    'files': [],
    'log': [],
    'imaging': [],
    'dicom': ['files', 'imaging'],
    'dimse': ['files', 'imaging', 'dicom'],
    'viewer': ['imaging', 'dicom'],
    'lang': ['log'],
    'config': ['files', 'log', 'lang'],
    'records': ['files', 'log', 'config', 'lang', 'dicom'],
    'enhance': ['log', 'config', 'lang', 'imaging', 'dicom', 'viewer', 'records'],
    'review': ['log', 'config', 'lang', 'imaging', 'dicom', 'viewer', 'records', 'enhance'],
    'intake': ['files', 'log', 'config', 'lang', 'imaging', 'dicom', 'viewer', 'records', 'review'],
    'dicomnet': ['files', 'log', 'config', 'lang', 'imaging', 'dicom', 'dimse', 'viewer', 'records'],
    'workday': ['log', 'config', 'lang', 'imaging', 'dicom', 'viewer', 'records'],
    'patient': ['log', 'config', 'lang', 'records', 'dicomnet'],
    'export': ['files', 'log', 'config', 'lang', 'imaging', 'dicom', 'viewer', 'records'],
    'measure': ['files', 'log', 'config', 'lang', 'imaging', 'dicom', 'viewer', 'records'],
    'app': ['files', 'log', 'config', 'lang', 'imaging', 'dicom', 'dimse', 'viewer', 'records',
            'enhance', 'review', 'intake', 'dicomnet', 'workday', 'patient', 'export', 'measure'],
}

# Outside libraries by the headers that name them, and the only folders that include them.
OUTSIDE = [
    (re.compile(r'#include <dcmtk/'), {'dicom', 'dimse'}, 'DCMTK'),
    (re.compile(r'#include <(tiff|tiffio)\.h>'), {'imaging'}, 'libtiff'),
    (re.compile(r'#include <openjpeg\.h>'), {'imaging'}, 'OpenJPEG'),
    (re.compile(r'#include <sqlite3\.h>'), {'records'}, 'SQLite'),
    (re.compile(r'#include <sane/'), {'intake'}, 'SANE'),
    (re.compile(r'#include <gst/'), {'measure'}, 'GStreamer'),
    (re.compile(r'#include <zip\.h>'), {'export'}, 'libzip'),
    (re.compile(r'#include <(QWidget|QDialog|QtWidgets|QApplication|QMainWindow|QMessageBox|'
                r'QLabel|QPushButton|QLineEdit|QMenu|QTreeWidget|QTableWidget|QComboBox)>'),
     set(ALLOWED) - {'files', 'log', 'imaging', 'dicom', 'dimse', 'config', 'lang', 'records'},
     'Qt Widgets'),
]

INCLUDE = re.compile(r'#include "(\w+)/')


def acyclic(graph):
    """True when the allowed includes can be ordered lowest first."""
    done, visiting = set(), set()

    def visit(node):
        if node in done:
            return True
        if node in visiting:
            return False
        visiting.add(node)
        ok = all(visit(n) for n in graph[node])
        visiting.discard(node)
        done.add(node)
        return ok

    return all(visit(n) for n in graph)


def main():
    root = os.path.join(sys.argv[1] if len(sys.argv) > 1 else '.', 'src')
    faults = []
    if not acyclic(ALLOWED):
        faults.append('the allowed includes form a cycle')
    for folder in sorted(os.listdir(root)):
        path = os.path.join(root, folder)
        if not os.path.isdir(path):
            continue
        if folder not in ALLOWED:
            faults.append(f'src/{folder}: a folder the layout does not name')
            continue
        for base, _, names in os.walk(path):
            for name in sorted(names):
                if not name.endswith(('.h', '.cpp', '.h.in')):
                    continue
                file = os.path.join(base, name)
                rel = os.path.relpath(file, os.path.dirname(root))
                with open(file, encoding='utf-8') as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if m and m.group(1) != folder and m.group(1) not in ALLOWED[folder]:
                            faults.append(f'{rel}:{number}: {folder} may not include {m.group(1)}/')
                        for pattern, owners, library in OUTSIDE:
                            if pattern.match(line) and folder not in owners:
                                faults.append(f'{rel}:{number}: {library} belongs to '
                                              f'{", ".join(sorted(owners))}, not {folder}')
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main())
