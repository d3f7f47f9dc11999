<?php
require_once __DIR__ . '/lib/storage.php';

function h(string $text): string
{
    return htmlspecialchars($text, ENT_QUOTES, 'UTF-8');
}

// Adds an entry; returns an error text, or '' when it was stored.
function guestbook_add(GuestbookStorage $store, string $name, string $message): string
{
    $name = trim($name);
    $message = trim($message);
    if ($name === '' || $message === '') {
        return 'Please give your name and a message.';
    }
    if (mb_strlen($name) > 60 || mb_strlen($message) > 2000) {
        return 'That is too long.';
    }
    return $store->add(['name' => $name, 'message' => $message, 'time' => time()]) ? '' : 'The entry could not be saved.';
}
