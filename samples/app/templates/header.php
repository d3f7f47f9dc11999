<!DOCTYPE html>
<html lang="en">
<head>
  <meta charset="utf-8">
  <title><?= h($title) ?></title>
  <link rel="stylesheet" href="css/style.css">
</head>
<body>
<h1><?= h($title) ?></h1>
