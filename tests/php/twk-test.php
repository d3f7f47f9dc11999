<?php
// Test script of the installer's work folder. The driver uploads it during the remote setup
// check and calls it with "?cmd=ping" under each candidate web address: the address whose call
// answers exactly "pong" is the web address of the work folder. Nothing else may be printed,
// so notices are kept off the page and there is no closing tag.
ini_set('display_errors', '0');

$cmd = isset($_GET['cmd']) ? (string)$_GET['cmd'] : '';
if ($cmd === 'ping') {
    header('Content-Type: text/plain');
    echo 'pong';
    exit;
}
http_response_code(400);
header('Content-Type: text/plain');
echo 'UNKNOWN COMMAND';
