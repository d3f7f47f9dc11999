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
