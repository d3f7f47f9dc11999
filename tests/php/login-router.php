<?php
// Router for PHP's built-in server: every request needs the web-site login webuser /
// web-pass-1 (HTTP basic authentication), as a password-protected folder of a hosting account
// does; with it the request is served as usual. Each request's user is logged beside the
// router, so a test sees that the login was sent.
$user = isset($_SERVER['PHP_AUTH_USER']) ? $_SERVER['PHP_AUTH_USER'] : '';
$password = isset($_SERVER['PHP_AUTH_PW']) ? $_SERVER['PHP_AUTH_PW'] : '';
file_put_contents(__DIR__ . '/login-router.log', ($user === '' ? '-' : $user) . ' ' . $_SERVER['REQUEST_URI'] . "\n",
                  FILE_APPEND);
if ($user !== 'webuser' || $password !== 'web-pass-1') {
    header('WWW-Authenticate: Basic realm="site"');
    http_response_code(401);
    echo "Authorization required\n";
    return true;
}
return false;
