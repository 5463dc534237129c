// Dialog 143, "Options": every other engine setting.
#pragma once

#include "shell/dialog_base.h"
#include "shell/settings.h"

namespace quenwick {

// Keeps no values of its own besides the controls. The settings object is the caller's and must
// outlive the dialog.
class COptionsDlg : public dialog_base {
  Q_OBJECT

 public:
  // The ids name the controls in both the constructor and exchange_data, so each must be unique
  // within this dialog. They need not be unique across dialogs: id_cancel is 5 here and 2 in
  // CProgressDlg.
  enum : int {
    id_get_near = 1022, id_test_all = 1021, id_structure = 1045, id_use_cache = 1029,
    id_dos_names = 1030, id_make_index = 1025, id_log_files = 1054, id_store = 1046,
    id_html_limit = 1048, id_other_limit = 1066, id_site_size = 1050, id_connections = 1051,
    id_max_time = 1056, id_timeout = 1052, id_abandon_timeout = 1031, id_min_rate = 1055,
    id_abandon_slow = 1032, id_browser_id = 1053,
    id_keep_alive = 1160, id_compression = 1161, id_skip_certificate_check = 1162,
    id_ca_certificate = 1163, id_page_requisites = 1164, id_adjust_extension = 1165,
    id_robots = 1166, id_wait = 1167, id_warc_name = 1168, id_warc_index = 1169,
    id_cookies = 1170, id_load_cookies = 1171, id_save_cookies = 1172, id_header_line = 1173,
    id_http_user = 1174, id_http_password = 1175, id_sitemaps = 1176,
    id_next = 1, id_previous = 1043, id_cancel = 5,
  };

  explicit COptionsDlg(wizard_settings& settings, QWidget* parent = nullptr);

 protected:
  void exchange_data(data_exchange& dx) override;

 private:
  // A reference, not a copy, so what exchange_data stores is seen at once by whoever else holds
  // the same settings.
  wizard_settings& settings_;
};

}  // namespace quenwick
