<?php
// Settings of the Sample Guestbook; the installer's configuration tool edits this file.
define('GUESTBOOK_TITLE', 'Sample Guestbook');
define('GUESTBOOK_DATA_DIR', __DIR__ . '/data');
define('GUESTBOOK_MAX_ENTRIES', 500);
define('GUESTBOOK_ADMIN_EMAIL', 'admin@example.invalid');
