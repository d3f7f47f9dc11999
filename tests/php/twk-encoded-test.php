<?php
// Stand-in for the package's encoded test file. A real one is encoded and runs only where
// PHP has the maker's loader extension; asked "?cmd=version" it then prints the loader's
// version as "major.minor". Without the loaders a real one cannot run and the server prints
// an error page instead, which the driver reads as "loaders not present"; this stand-in
// prints such a message. A test rig may pretend the loaders are there by starting the web
// server with TWK_FAKE_LOADER_VERSION set (for example "4.1").
ini_set('display_errors', '0');
error_reporting(0);
header('Content-Type: text/plain');

function twk_loader_version()
{
    foreach (get_loaded_extensions() as $ext) {
        if (stripos($ext, 'velmora') !== false) {
            $v = phpversion($ext);
            if (is_string($v) && preg_match('/^(\d+)\.(\d+)/', $v, $m)) {
                return $m[1] . '.' . $m[2];
            }
        }
    }
    $fake = getenv('TWK_FAKE_LOADER_VERSION');
    if (is_string($fake) && preg_match('/^\d+\.\d+$/', $fake)) {
        return $fake;
    }
    return null;
}

$cmd = isset($_GET['cmd']) ? (string)$_GET['cmd'] : '';
if ($cmd !== 'version') {
    http_response_code(400);
    echo 'UNKNOWN COMMAND';
    exit;
}
$version = twk_loader_version();
if ($version === null) {
    echo 'Site error: the file ' . basename(__FILE__) . ' requires the Velmora Loader to run.';
    exit;
}
echo $version;
