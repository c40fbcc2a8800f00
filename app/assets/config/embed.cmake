# The domain-suffix asset read by the configuration generator.
talpex_embed_file(talpex_engine_objects ${CMAKE_CURRENT_LIST_DIR}/cn_domain_suffixes.json cn_domain_suffixes_json)
