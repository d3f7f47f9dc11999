#!/usr/bin/env python3
"""Makes the small loader archive that the stand-in download service serves.

    make_loader_archive.py OUT.tar.gz [--broken] [--unsafe]

The archive holds what the installer expects of a loader package: the folder "velmora/", the
encoded test file "velmora/velmora-encoded-file.php" (answers "?cmd=version" with "success"; with
--broken it answers as a server without working loaders does), the helper page
"velmora/velmora-loader-helper.php", a placeholder loader library large enough to show progress,
and a nested folder with a file. --unsafe adds entries that must never be installed: "../x",
"/x", a file outside "velmora/" and a symbolic link.
"""
import io
import sys
import tarfile

ENCODED_OK = b"""<?php
// Stand-in for the loader package's encoded test file: where the loaders work it runs and
// answers "?cmd=version" with "success".
ini_set('display_errors', '0');
header('Content-Type: text/plain');
echo (isset($_GET['cmd']) && $_GET['cmd'] === 'version') ? 'success' : 'UNKNOWN COMMAND';
"""

ENCODED_BROKEN = b"""<?php
// Stand-in for the loader package's encoded test file on a server where the loaders do not load.
header('Content-Type: text/plain');
echo 'Site error: the file velmora-encoded-file.php requires the Velmora Loader to run.';
"""

HELPER = b"""<?php
// Stand-in for the loader package's helper page: tells the site owner how to add the loader
// to the PHP configuration by hand.
ini_set('display_errors', '0');
?><!doctype html>
<html><head><title>Loader installation</title></head>
<body><h1>Loader installation</h1>
<p>PHP <?php echo htmlspecialchars(PHP_VERSION); ?> on <?php echo htmlspecialchars(php_uname('s')); ?>.</p>
<p>Add the loader library of this folder to the PHP configuration as a zend_extension and restart the web server.</p>
</body></html>
"""


def add_file(tar, name, data, mode=0o644):
    info = tarfile.TarInfo(name)
    info.size = len(data)
    info.mode = mode
    info.mtime = 1700000000
    tar.addfile(info, io.BytesIO(data))


def add_folder(tar, name):
    info = tarfile.TarInfo(name)
    info.type = tarfile.DIRTYPE
    info.mode = 0o755
    info.mtime = 1700000000
    tar.addfile(info)


def main(argv):
    if len(argv) < 2:
        sys.stderr.write(__doc__)
        return 2
    out = argv[1]
    broken = "--broken" in argv[2:]
    unsafe = "--unsafe" in argv[2:]
    # A placeholder library: 20 KB of deterministic bytes that do not compress, so that a slow
    # download takes long enough to show progress marks and to be stopped halfway.
    state = 12345
    library = bytearray()
    for _ in range(20000):
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        library.append(state >> 16 & 0xFF)
    library = bytes(library)
    with tarfile.open(out, "w:gz", format=tarfile.GNU_FORMAT) as tar:
        add_folder(tar, "velmora")
        add_file(tar, "velmora/velmora-encoded-file.php", ENCODED_BROKEN if broken else ENCODED_OK)
        add_file(tar, "velmora/velmora-loader-helper.php", HELPER)
        add_file(tar, "velmora/velmora_loader_lin_x86-64.so", library, 0o755)
        add_folder(tar, "velmora/docs")
        add_file(tar, "velmora/docs/README.txt", b"Loader placeholder for tests.\n")
        if unsafe:
            add_file(tar, "../x", b"escaped\n")
            add_file(tar, "/x", b"absolute\n")
            add_file(tar, "outside.txt", b"outside the loader folder\n")
            link = tarfile.TarInfo("velmora/link")
            link.type = tarfile.SYMTYPE
            link.linkname = "/etc/passwd"
            tar.addfile(link)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
