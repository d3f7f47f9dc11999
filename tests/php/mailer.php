<?php
// Stand-in for the error-report endpoint. Checks that every part of the report form came,
// keeps what it received in received.txt beside itself (the order of the parts, then each
// part as "name: hex of its bytes"), and answers as ?answer= asks: ok -> "OK",
// ok-newline -> "OK\n", fail -> "FAIL". A form without all its parts gets "MISSING".
$parts = array('name', 'email', 'tel', 'msg', 'log', 'package-name', 'manufacturer', 'manufacturer-email');
$record = implode(',', array_keys($_POST)) . "\n";
foreach ($_POST as $key => $value) {
    $record .= $key . ': ' . bin2hex($value) . "\n";
}
file_put_contents(__DIR__ . '/received.txt', $record);
foreach ($parts as $part) {
    if (!isset($_POST[$part])) {
        echo 'MISSING';
        exit;
    }
}
$answer = isset($_GET['answer']) ? $_GET['answer'] : 'ok';
if ($answer === 'ok') {
    echo 'OK';
} elseif ($answer === 'ok-newline') {
    echo "OK\n";
} else {
    echo 'FAIL';
}
