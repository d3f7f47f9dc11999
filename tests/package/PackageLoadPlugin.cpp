// A tiny loadable library standing in for a package plugin: the manifest tests check that the
// driver loads it and keeps it loaded.
extern "C" int package_load_test_plugin_marker() { return 42; }
