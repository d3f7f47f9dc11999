<?php
// Stand-in of a package's non-interactive post-install script. The driver requests it over
// HTTP once the application is on the server, with the web-server login (when one is set) as
// HTTP Basic authorization. Without an Authorization header it answers 401 as a protected
// folder would; with one it answers "DONE user=<user> login=<ok|bad> locale=<locale>", where
// login says whether the password matches TWK_EXPECT_HTTP_PASSWORD from the environment.
ini_set('display_errors', '0');
error_reporting(0);
header('Content-Type: text/plain');

$user = null;
$password = null;
if (isset($_SERVER['PHP_AUTH_USER'])) {
    $user = (string)$_SERVER['PHP_AUTH_USER'];
    $password = isset($_SERVER['PHP_AUTH_PW']) ? (string)$_SERVER['PHP_AUTH_PW'] : '';
} elseif (isset($_SERVER['HTTP_AUTHORIZATION']) && stripos($_SERVER['HTTP_AUTHORIZATION'], 'basic ') === 0) {
    $pair = base64_decode(substr($_SERVER['HTTP_AUTHORIZATION'], 6), true);
    if ($pair !== false && strpos($pair, ':') !== false) {
        list($user, $password) = explode(':', $pair, 2);
    }
}
if ($user === null) {
    http_response_code(401);
    header('WWW-Authenticate: Basic realm="site"');
    echo 'NO AUTH';
    exit;
}
$expected = getenv('TWK_EXPECT_HTTP_PASSWORD');
$locale = isset($_GET['locale']) ? (string)$_GET['locale'] : '';
echo 'DONE user=' . $user . ' login=' . ($expected !== false && $password === $expected ? 'ok' : 'bad') .
    ' locale=' . $locale;
