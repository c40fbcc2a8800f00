# Built-in lists of the proxy-core configuration, one entry a line.
foreach(list own_process_names direct_process_names vendor_suffixes vendor_cidrs
             proxy_domains domestic_dns_cidrs edu_suffixes)
  talpex_embed_file(talpex_engine_objects ${CMAKE_CURRENT_LIST_DIR}/${list}.txt xray_${list})
endforeach()
