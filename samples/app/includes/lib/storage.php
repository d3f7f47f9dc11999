<?php
// Keeps the entries as one JSON line each in data/entries.jsonl.
class GuestbookStorage
{
    private string $file;

    public function __construct(string $folder)
    {
        $this->file = rtrim($folder, '/') . '/entries.jsonl';
    }

    public function all(): array
    {
        if (!is_readable($this->file)) {
            return [];
        }
        $entries = [];
        foreach (file($this->file, FILE_IGNORE_NEW_LINES | FILE_SKIP_EMPTY_LINES) as $line) {
            $entry = json_decode($line, true);
            if (is_array($entry)) {
                $entries[] = $entry;
            }
        }
        return array_slice(array_reverse($entries), 0, GUESTBOOK_MAX_ENTRIES);
    }

    public function add(array $entry): bool
    {
        return file_put_contents($this->file, json_encode($entry) . "\n", FILE_APPEND | LOCK_EX) !== false;
    }
}
