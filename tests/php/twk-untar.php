<?php
// Stand-in for the package's untar helper. The driver puts it into the work folder with the
// test script but calls nothing on it; it only answers "?cmd=ping" so that a person checking
// a server by hand can see that it arrived and runs.
ini_set('display_errors', '0');
header('Content-Type: text/plain');
$cmd = isset($_GET['cmd']) ? (string)$_GET['cmd'] : '';
if ($cmd === 'ping') {
    echo 'pong';
    exit;
}
http_response_code(400);
echo 'UNKNOWN COMMAND';
