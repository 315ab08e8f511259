// The privacy and licence dialog: the privacy policy and the end-user licence agreement on two
// tabs. The consent form asks the user to agree before the program runs; the view-only form,
// opened from the settings, only shows the two documents.
#pragma once

#include <QDialog>
#include <QString>

class QUrl;
class Ui_FrmPrivacyPolicy;

class FrmPrivacyPolicy : public QDialog {
  Q_OBJECT

 public:
  explicit FrmPrivacyPolicy(QWidget *parent = nullptr);
  FrmPrivacyPolicy(bool view_only, QWidget *parent);
  ~FrmPrivacyPolicy() override;

  // The licence page of the stored language, read from the resources as UTF-8; empty when none.
  static QString loadLicenseHtml();
  // The privacy page in the installed translation.
  static QString privacyPageHtml();

 private slots:
  void onAgreeClicked();
  void onDeclineClicked();
  void onAnchorClicked(const QUrl &url);
  void onAgreeChecked(int state);

 private:
  void initContent(bool view_only);

  Ui_FrmPrivacyPolicy *form = nullptr;
  bool view_only = false;
};
