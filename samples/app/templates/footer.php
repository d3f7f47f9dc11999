<footer>Sample Guestbook 1.0.2</footer>
</body>
</html>
