<?php
// Sample Guestbook: lists the entries and takes a new one.
require __DIR__ . '/config.php';
require __DIR__ . '/includes/functions.php';

$store = new GuestbookStorage(GUESTBOOK_DATA_DIR);
$error = '';
if ($_SERVER['REQUEST_METHOD'] === 'POST') {
    $error = guestbook_add($store, $_POST['name'] ?? '', $_POST['message'] ?? '');
    if ($error === '') {
        header('Location: index.php');
        exit;
    }
}
$title = GUESTBOOK_TITLE;
include __DIR__ . '/templates/header.php';
?>
<form method="post">
  <?php if ($error !== ''): ?><p class="error"><?= h($error) ?></p><?php endif; ?>
  <label>Name <input name="name" maxlength="60"></label>
  <label>Message <textarea name="message" rows="4" maxlength="2000"></textarea></label>
  <button type="submit">Sign</button>
</form>
<ul class="entries">
<?php foreach ($store->all() as $entry): ?>
  <li><strong><?= h($entry['name']) ?></strong> <em><?= h(date('Y-m-d H:i', $entry['time'])) ?></em>
      <p><?= nl2br(h($entry['message'])) ?></p></li>
<?php endforeach; ?>
</ul>
<?php include __DIR__ . '/templates/footer.php';
