<?php
// Setup script of the installer's work folder. The driver uploads it into the work folder and
// asks it, one HTTP GET per question ("?cmd=" + command, further parameters "&"-joined), what
// the PHP it runs on can do. Every answer is plain text compared as it stands by the driver:
// yes/no answers are exactly "1" or "0", nothing else is printed (no notices, no closing tag).
//
// To add a command: write a function returning the answer text and add it to $COMMANDS below.
ini_set('display_errors', '0');
error_reporting(0);

// Name of the test script that the driver puts beside this one ("can-append" opens it after
// the driver has made it writable over FTP).
const TWK_TEST_SCRIPT = 'twk-test.php';
// Folder the driver makes over FTP in the work folder so that "testmode" can report the mode
// the FTP server gives to new folders.
const TWK_MODE_TEST_DIR = 'modetestdir';

function twk_work_dir()
{
    return __DIR__;
}

function twk_bool($value)
{
    return $value ? '1' : '0';
}

function twk_ini_flag($name)
{
    $v = ini_get($name);
    if ($v === false) {
        return false;
    }
    return filter_var($v, FILTER_VALIDATE_BOOLEAN);
}

// True when the maker's loader extension is part of this PHP.
function twk_loader_loaded()
{
    foreach (get_loaded_extensions() as $ext) {
        if (stripos($ext, 'velmora') !== false) {
            return true;
        }
    }
    return false;
}

// Modes of what the FTP server created: this script (uploaded just before the questions) and
// the mode test folder (made by "MKD"), as decimal numbers "file:folder".
function twk_cmd_testmode()
{
    clearstatcache();
    $file = fileperms(__FILE__);
    $dir = twk_work_dir() . '/' . TWK_MODE_TEST_DIR;
    $folder = is_dir($dir) ? fileperms($dir) : fileperms(twk_work_dir());
    if ($file === false || $folder === false) {
        return '0:0';
    }
    return sprintf('%d:%d', $file & 0777, $folder & 0777);
}

// Whether PHP may create files in the work folder's "tmp" (or in the work folder itself when
// there is none): the server-to-server loader transfer writes there.
function twk_cmd_can_write()
{
    $dir = twk_work_dir() . '/tmp';
    if (!is_dir($dir)) {
        $dir = twk_work_dir();
    }
    $probe = $dir . '/twk-write-probe-' . getmypid() . '.tmp';
    $fh = @fopen($probe, 'wb');
    if ($fh === false) {
        return '0';
    }
    $ok = fwrite($fh, 'x') === 1;
    fclose($fh);
    @unlink($probe);
    return twk_bool($ok);
}

// Whether PHP may append to a file that was uploaded over FTP and then set to mode 666.
function twk_cmd_can_append()
{
    $path = twk_work_dir() . '/' . TWK_TEST_SCRIPT;
    if (!is_file($path)) {
        return '0';
    }
    $fh = @fopen($path, 'ab');
    if ($fh === false) {
        return '0';
    }
    fclose($fh);
    return '1';
}

// Extensions known to clash with the loaders, comma separated (empty when none is loaded).
function twk_cmd_bad_extensions()
{
    $found = [];
    foreach (get_loaded_extensions() as $ext) {
        $lower = strtolower($ext);
        if (strpos($lower, 'dbg') !== false || strpos($lower, 'ixed') !== false) {
            $found[] = $lower;
        }
    }
    return implode(',', $found);
}

function twk_cmd_server_software()
{
    return isset($_SERVER['SERVER_SOFTWARE']) ? (string)$_SERVER['SERVER_SOFTWARE'] : '';
}

function twk_cmd_extension_dir_exists()
{
    $dir = ini_get('extension_dir');
    return twk_bool($dir !== false && $dir !== '' && is_dir($dir));
}

function twk_cmd_test_dl()
{
    return twk_bool(function_exists('dl') && twk_ini_flag('enable_dl'));
}

function twk_cmd_test_unzip()
{
    return (class_exists('ZipArchive') || class_exists('PharData')) ? 'UNZIP SUPPORTED' : 'NO UNZIP';
}

// ---- Loader installation ----------------------------------------------------------------

// The loader folder beside the work folder (the driver makes it over FTP before it asks).
function twk_loader_dir()
{
    return dirname(twk_work_dir()) . '/velmora';
}

// Only names inside "velmora/" are unpacked: no absolute names, no "..", no backslashes.
function twk_safe_loader_name($name)
{
    if (strpos($name, 'velmora/') !== 0 || strpos($name, '\\') !== false || strpos($name, "\0") !== false) {
        return false;
    }
    foreach (explode('/', $name) as $part) {
        if ($part === '..') {
            return false;
        }
    }
    return true;
}

// Unpacks the regular files and folders of a tar.gz below $target (the loader folder).
// False when the archive cannot be read or holds nothing to install.
function twk_untar_loaders($archive, $target)
{
    $data = @file_get_contents($archive);
    if ($data === false) {
        return false;
    }
    $tar = @gzdecode($data);
    if ($tar === false) {
        return false;
    }
    $pos = 0;
    $length = strlen($tar);
    $longName = null;
    $files = 0;
    while ($pos + 512 <= $length) {
        $header = substr($tar, $pos, 512);
        if (trim($header, "\0") === '') {
            break;
        }
        $sum = 0;
        for ($i = 0; $i < 512; $i++) {
            $sum += ($i >= 148 && $i < 156) ? 32 : ord($header[$i]);
        }
        if ($sum !== octdec(trim(substr($header, 148, 8), " \0"))) {
            return false;
        }
        $name = rtrim(substr($header, 0, 100), "\0");
        if (substr($header, 257, 6) === "ustar\0") {
            $prefix = rtrim(substr($header, 345, 155), "\0");
            if ($prefix !== '') {
                $name = $prefix . '/' . $name;
            }
        }
        $size = octdec(trim(substr($header, 124, 12), " \0"));
        $type = $header[156];
        $pos += 512;
        $body = substr($tar, $pos, $size);
        if (strlen($body) < $size) {
            return false;
        }
        $pos += (int)(ceil($size / 512) * 512);
        if ($type === 'L') {
            $longName = rtrim($body, "\0");
            continue;
        }
        if ($longName !== null) {
            $name = $longName;
            $longName = null;
        }
        if (!twk_safe_loader_name($name)) {
            continue;
        }
        $path = $target . '/' . substr($name, strlen('velmora/'));
        // The loader folder is open to the FTP account during the install, and so is every
        // folder unpacked into it: the account may remove what the script made.
        if ($type === '5') {
            if (!is_dir($path) && !@mkdir($path, 0777, true)) {
                return false;
            }
            @chmod($path, 0777);
            continue;
        }
        if ($type !== '0' && $type !== "\0") {
            continue;
        }
        $dir = dirname($path);
        if (!is_dir($dir) && !@mkdir($dir, 0777, true)) {
            return false;
        }
        @chmod($dir, 0777);
        if (@file_put_contents($path, $body) !== strlen($body)) {
            return false;
        }
        $files++;
    }
    return $files > 0;
}

// Fetches the loader package from the download host named by "domain" into the work folder's
// "tmp", streaming "(done/total)" marks as it goes, then unpacks it into the loader folder.
// Failures: "INSTALLER-FAIL" with "OPEN-URL-READ" (PHP cannot open the address) or "LOADERS NOT
// AVAILABLE"; "TAR ERROR" when the package cannot be unpacked (the temporary file then stays,
// for the driver's tidy to remove).
function twk_cmd_transfer_loader()
{
    $domain = isset($_GET['domain']) ? (string)$_GET['domain'] : '';
    if (!preg_match('/^[A-Za-z0-9.-]+(:[0-9]+)?$/', $domain)) {
        return 'INSTALLER-FAIL BAD DOMAIN';
    }
    if (!twk_ini_flag('allow_url_fopen')) {
        return 'INSTALLER-FAIL OPEN-URL-READ';
    }
    $tmpDir = twk_work_dir() . '/tmp';
    if (!is_dir($tmpDir) && !@mkdir($tmpDir, 0777)) {
        return 'INSTALLER-FAIL CANNOT WRITE';
    }
    $tmp = $tmpDir . '/' . $domain . '.tmp';
    $query = http_build_query([
        'cmd' => 'dl',
        'uname' => php_uname(),
        'php' => PHP_VERSION,
        'ts' => (defined('ZEND_THREAD_SAFE') && ZEND_THREAD_SAFE) ? 1 : 0,
        'gzip' => 1,
        'attempt' => isset($_GET['attempt']) ? (int)$_GET['attempt'] : 0,
        'via' => 'server',
    ]);
    $context = stream_context_create(['http' => ['timeout' => 30]]);
    $in = @fopen('http://' . $domain . '/loader-controller-3.php?' . $query, 'rb', false, $context);
    if ($in === false) {
        return 'INSTALLER-FAIL OPEN-URL-READ';
    }
    $total = 0;
    foreach ((array)$http_response_header as $line) {
        if (preg_match('/^Content-Length:\s*(\d+)/i', $line, $m)) {
            $total = (int)$m[1];
        }
    }
    $out = @fopen($tmp, 'wb');
    if ($out === false) {
        fclose($in);
        return 'INSTALLER-FAIL CANNOT WRITE';
    }
    // Marks must reach the driver as they are made: no output buffer of PHP's own in between.
    while (ob_get_level() > 0) {
        ob_end_flush();
    }
    $done = 0;
    while (!feof($in)) {
        $chunk = fread($in, 1024);
        if ($chunk === false) {
            break;
        }
        if ($chunk === '') {
            continue;
        }
        fwrite($out, $chunk);
        $done += strlen($chunk);
        echo '(' . $done . '/' . ($total > 0 ? $total : $done) . ')';
        flush();
    }
    fclose($in);
    fclose($out);
    $head = (string)@file_get_contents($tmp, false, null, 0, 64);
    if (strpos($head, 'LOADERS NOT AVAILABLE') !== false) {
        @unlink($tmp);
        return "\nINSTALLER-FAIL LOADERS NOT AVAILABLE";
    }
    if (!twk_untar_loaders($tmp, twk_loader_dir())) {
        return "\nTAR ERROR";
    }
    @unlink($tmp);
    return "\nLOADERS INSTALLED";
}

function twk_empty_folder($dir)
{
    $removed = 0;
    foreach (scandir($dir) ?: [] as $entry) {
        if ($entry === '.' || $entry === '..') {
            continue;
        }
        $path = $dir . '/' . $entry;
        if (is_dir($path) && !is_link($path)) {
            $removed += twk_empty_folder($path);
            if (@rmdir($path)) {
                $removed++;
            }
        } elseif (@unlink($path)) {
            $removed++;
        }
    }
    return $removed;
}

// Empties the loader folder (it stays) before the driver uploads the loaders itself.
function twk_cmd_empty_loaders_dir()
{
    $dir = twk_loader_dir();
    if (!is_dir($dir)) {
        return 'NO LOADER FOLDER';
    }
    return 'REMOVED ' . twk_empty_folder($dir);
}

// What the driver logs when installed loaders do not run: the PHP set-up they would run in.
function twk_cmd_testrtl()
{
    $dir = twk_loader_dir();
    $files = is_dir($dir) ? implode(' ', array_values(array_diff(scandir($dir) ?: [], ['.', '..']))) : 'missing';
    return implode("\n", [
        'PHP ' . PHP_VERSION . ' (' . php_sapi_name() . ')',
        'System ' . php_uname(),
        'Thread safe ' . twk_bool(defined('ZEND_THREAD_SAFE') && ZEND_THREAD_SAFE),
        'Extension folder ' . (string)ini_get('extension_dir'),
        'Configuration file ' . (php_ini_loaded_file() ?: 'none'),
        'Loader folder ' . $files,
        'Loader loaded ' . twk_bool(twk_loader_loaded()),
    ]);
}

// Deletes the server's temporary files that the driver names (plain names joined with ":",
// each "%XX"-escaped) from the work folder's "tmp". A name with a separator, "." or ".." is
// never used as a path. Answers "OK". When the environment names a log file (TWK_SETUP_LOG),
// one line records the request and what the work and package folders held when it came.
function twk_cmd_delete_files()
{
    $paths = isset($_GET['paths']) ? (string)$_GET['paths'] : '';
    $deleted = [];
    foreach (explode(':', $paths) as $name) {
        if ($name === '' || $name === '.' || $name === '..' || strpbrk($name, "/\\\0") !== false) {
            continue;
        }
        $path = twk_work_dir() . '/tmp/' . $name;
        if (is_file($path) && @unlink($path)) {
            $deleted[] = $name;
        }
    }
    $log = getenv('TWK_SETUP_LOG');
    if ($log !== false && $log !== '') {
        $list = function ($dir) {
            $names = @scandir($dir);
            if ($names === false) {
                return '';
            }
            return implode(',', array_values(array_diff($names, ['.', '..'])));
        };
        $line = 'delete-files paths=' . $paths . ' deleted=' . implode(',', $deleted) .
            ' work=' . $list(twk_work_dir()) . ' package=' . $list(dirname(twk_work_dir())) . "\n";
        @file_put_contents($log, $line, FILE_APPEND | LOCK_EX);
    }
    return 'OK';
}

$COMMANDS = [
    'ping' => function () { return 'pong'; },
    'e' => function () { return php_uname(); },
    'e-m' => function () { return php_uname('m'); },
    'testmode' => 'twk_cmd_testmode',
    'extensions-dir' => function () { return (string)ini_get('extension_dir'); },
    'can-write' => 'twk_cmd_can_write',
    'can-append' => 'twk_cmd_can_append',
    'get-bad-extensions' => 'twk_cmd_bad_extensions',
    'server-software' => 'twk_cmd_server_software',
    'loaders-loaded' => function () { return twk_bool(twk_loader_loaded()); },
    'thread-safe' => function () { return twk_bool(defined('ZEND_THREAD_SAFE') && ZEND_THREAD_SAFE); },
    'cgi' => function () { return twk_bool(stripos(php_sapi_name(), 'cgi') !== false); },
    'debug' => function () { return twk_bool(defined('PHP_DEBUG') && PHP_DEBUG); },
    'test-dl' => 'twk_cmd_test_dl',
    'safe-mode' => function () { return twk_bool(twk_ini_flag('safe_mode')); },
    'extension-dir-exists' => 'twk_cmd_extension_dir_exists',
    'test-url-open' => function () { return twk_bool(twk_ini_flag('allow_url_fopen')); },
    'test-gzip' => function () { return twk_bool(function_exists('gzopen') && function_exists('gzinflate')); },
    'test-unzip' => 'twk_cmd_test_unzip',
    'php-version' => function () { return PHP_VERSION; },
    'transfer-loader' => 'twk_cmd_transfer_loader',
    'empty-loaders-dir' => 'twk_cmd_empty_loaders_dir',
    'testrtl' => 'twk_cmd_testrtl',
    'delete-files' => 'twk_cmd_delete_files',
    // Further commands (loader transfer, clean-up) are added here.
];

header('Content-Type: text/plain');
$cmd = isset($_GET['cmd']) ? (string)$_GET['cmd'] : '';
if (!isset($COMMANDS[$cmd])) {
    http_response_code(400);
    echo 'UNKNOWN COMMAND';
    exit;
}
echo call_user_func($COMMANDS[$cmd]);
