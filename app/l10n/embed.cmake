# The text tables, one JSON file per language, compiled into the library.
talpex_embed_file(talpex_engine ${CMAKE_CURRENT_LIST_DIR}/data/en.json l10n_en)
talpex_embed_file(talpex_engine ${CMAKE_CURRENT_LIST_DIR}/data/zh.json l10n_zh)
talpex_embed_file(talpex_engine ${CMAKE_CURRENT_LIST_DIR}/data/zh_TW.json l10n_zh_TW)
