# Files that were on the target before an install: kept aside while the install runs, put back by
# a rollback, let go of by a finished install's tidy; locally and on both rig FTP servers.
tw_test(test_kept_files SOURCES ${CMAKE_CURRENT_LIST_DIR}/KeptFilesTest.cpp
        LIBS engine manifestwriter testrig LABELS rig threads TIMEOUT 600)
# The same walks cut short from outside (killed drivers and servers, lost connections): a program
# of its own, so that neither runs for long as one process.
tw_test(test_kept_files_faults SOURCES ${CMAKE_CURRENT_LIST_DIR}/KeptFilesFaultsTest.cpp
        LIBS engine manifestwriter testrig LABELS rig threads TIMEOUT 600)
# Every line of an overwrite's journal as the moment of a Cancel or of a killed driver, with each
# way the next run may go: all of them end with the tree from before, or the package whole.
tw_test(test_journal_lines SOURCES ${CMAKE_CURRENT_LIST_DIR}/JournalLinesTest.cpp
        LIBS engine manifestwriter testrig LABELS rig TIMEOUT 1800)
# The order of a finished local overwrite's syncs, read from a trace of a child driver: the files
# on disk before the journal's commit line, that line on disk before an original is let go.
tw_test(test_sync_order SOURCES ${CMAKE_CURRENT_LIST_DIR}/SyncOrderTest.cpp
        LIBS engine manifestwriter testrig LABELS rig TIMEOUT 600)
# An undo of a journal, and the sweep of recorded work folders, where parts of the site became
# links to a folder outside the target: nothing outside changes, locally and on both servers.
tw_test(test_journal_links SOURCES ${CMAKE_CURRENT_LIST_DIR}/JournalLinksTest.cpp
        LIBS engine manifestwriter testrig LABELS rig threads TIMEOUT 600)
# A site whose folder the package has is a link to a folder outside: the folder check names it,
# stop changes nothing, a link kept aside comes back with any undo; locally and on both servers.
tw_test(test_folder_links SOURCES ${CMAKE_CURRENT_LIST_DIR}/FolderLinksTest.cpp
        LIBS engine manifestwriter testrig LABELS rig threads TIMEOUT 600)
# An upload over a site where a folder of the package is a link to a folder outside the install
# folder: stopped and named, or the link kept aside and put back; on both rig FTP servers.
tw_test(test_upload_links SOURCES ${CMAKE_CURRENT_LIST_DIR}/UploadLinksTest.cpp
        LIBS engine manifestwriter testrig LABELS rig threads TIMEOUT 600)
