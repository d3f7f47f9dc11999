<?php
// Stand-in for the maker's loader download service, for tests and the sample package. Serve the
// folder that holds this script (php -S ADDRESS:80 -t FOLDER) with the loader archive beside it
// as "loaders.tar.gz" (make_loader_archive.py makes one).
//
//   ?cmd=test                      "OK"
//   ?cmd=info&uname=..&php=..&ts=..&gzip=1&attempt=N
//                                  exactly 300 characters: "<archive size>:<name>" padded with blanks
//   ?cmd=dl&<the same query>       the archive
//
// A file "mode" beside the script changes the answers, so a test can steer a running service:
//   not-available   info and dl answer "LOADERS NOT AVAILABLE"
//   short           dl announces and sends only half of the archive
//   long            dl sends the archive followed by 4 KB more than info announced
//   slow            dl sends the archive in small pieces with pauses between them
//   refuse-server   dl answers 403 to the setup script on a web server (its requests carry
//                   "via=server"), as a server whose PHP cannot open URLs would fail
//   garbage         dl sends bytes that are no archive
//   info-length N   info answers N characters instead of 300
//   info-unreadable info answers 300 characters that start with no size
// Every request is appended to "requests.log" beside the script (one query string a line).
ini_set('display_errors', '0');
error_reporting(0);

const ARCHIVE = __DIR__ . '/loaders.tar.gz';

function service_mode()
{
    $file = __DIR__ . '/mode';
    return is_file($file) ? trim((string)file_get_contents($file)) : '';
}

file_put_contents(__DIR__ . '/requests.log', (isset($_SERVER['QUERY_STRING']) ? $_SERVER['QUERY_STRING'] : '') . "\n",
                  FILE_APPEND | LOCK_EX);

$mode = service_mode();
$cmd = isset($_GET['cmd']) ? (string)$_GET['cmd'] : '';

if ($cmd === 'test') {
    header('Content-Type: text/plain');
    echo 'OK';
    exit;
}

if ($cmd === 'info' || $cmd === 'dl') {
    foreach (['uname', 'php', 'ts', 'gzip', 'attempt'] as $key) {
        if (!isset($_GET[$key])) {
            http_response_code(400);
            echo 'MISSING ' . $key;
            exit;
        }
    }
}

if ($cmd === 'info') {
    header('Content-Type: text/plain');
    if ($mode === 'not-available' || !is_file(ARCHIVE)) {
        echo 'LOADERS NOT AVAILABLE';
        exit;
    }
    $length = 300;
    if (preg_match('/^info-length (\d+)$/', $mode, $m)) {
        $length = (int)$m[1];
    }
    $text = $mode === 'info-unreadable' ? 'size unknown' : filesize(ARCHIVE) . ':velmora-loaders.tar.gz';
    echo substr(str_pad($text, $length, ' '), 0, $length);
    exit;
}

if ($cmd === 'dl') {
    if ($mode === 'not-available' || !is_file(ARCHIVE)) {
        header('Content-Type: text/plain');
        echo 'LOADERS NOT AVAILABLE';
        exit;
    }
    if ($mode === 'refuse-server' && isset($_GET['via']) && $_GET['via'] === 'server') {
        http_response_code(403);
        echo 'FORBIDDEN';
        exit;
    }
    $body = (string)file_get_contents(ARCHIVE);
    if ($mode === 'short') {
        $body = substr($body, 0, intdiv(strlen($body), 2));
    } elseif ($mode === 'long') {
        $body .= str_repeat("\0", 4096);
    } elseif ($mode === 'garbage') {
        $body = str_repeat('not an archive ', 64);
    }
    header('Content-Type: application/x-gzip');
    header('Content-Length: ' . strlen($body));
    if ($mode === 'slow') {
        while (ob_get_level() > 0) {
            ob_end_flush();
        }
        foreach (str_split($body, 512) as $piece) {
            echo $piece;
            flush();
            if (connection_aborted()) {
                exit;
            }
            usleep(100000);
        }
        exit;
    }
    echo $body;
    exit;
}

http_response_code(400);
header('Content-Type: text/plain');
echo 'UNKNOWN COMMAND';
