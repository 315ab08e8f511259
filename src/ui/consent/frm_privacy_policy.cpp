/*
 * Fills two text browsers with HTML and runs the dialog in one of two forms, chosen at
 * construction. In the consent form the checkbox enables the agree button, whose handler stores
 * the accepted versions and then closes with Accepted, the result check_privacy_consent waits for.
 * The view-only form hides both controls and turns the decline button into a close button.
 */
#include "frm_privacy_policy.h"

#include <QCheckBox>
#include <QFile>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>

#include "app_config/app_config.h"
#include "privacy_consent.h"
#include "ui_frm_privacy_policy.h"

FrmPrivacyPolicy::FrmPrivacyPolicy(QWidget *parent) : FrmPrivacyPolicy(false, parent) {}

FrmPrivacyPolicy::FrmPrivacyPolicy(bool view_only, QWidget *parent)
    : QDialog(parent), form(new Ui_FrmPrivacyPolicy), view_only(view_only) {
  if (objectName().isEmpty()) setObjectName(QStringLiteral("FrmPrivacyPolicy"));
  form->setupUi(this);
  initContent(view_only);
}

FrmPrivacyPolicy::~FrmPrivacyPolicy() { delete form; }

void FrmPrivacyPolicy::initContent(bool view_only) {
  // The texts are translated once, here, so the translator has to be installed before the dialog
  // is constructed.
  setWindowTitle(tr("隐私政策"));
  form->policyBrowser->document()->setDocumentMargin(16);
  form->policyBrowser->setHtml(privacyPageHtml());
  form->licenseBrowser->document()->setDocumentMargin(16);
  form->licenseBrowser->setHtml(loadLicenseHtml());
  connect(form->policyBrowser, &QTextBrowser::anchorClicked, this, &FrmPrivacyPolicy::onAnchorClicked);
  connect(form->licenseBrowser, &QTextBrowser::anchorClicked, this, &FrmPrivacyPolicy::onAnchorClicked);
  if (view_only) {
    form->agreeCheckBox->hide();
    form->agreeButton->hide();
    form->declineButton->setText(tr("关闭"));
    connect(form->declineButton, &QPushButton::clicked, this, &QDialog::reject);
    // Returning here leaves the consent handlers unconnected, so the remaining button does nothing
    // but close.
    return;
  }
  connect(form->agreeCheckBox, &QCheckBox::stateChanged, this, &FrmPrivacyPolicy::onAgreeChecked);
  connect(form->agreeButton, &QPushButton::clicked, this, &FrmPrivacyPolicy::onAgreeClicked);
  connect(form->declineButton, &QPushButton::clicked, this, &FrmPrivacyPolicy::onDeclineClicked);
}

QString FrmPrivacyPolicy::loadLicenseHtml() {
  QString language = app_config::value(QStringLiteral("general/language"), QStringLiteral("zh_CN")).toString();
  // The language becomes part of a file name, so a value other than the two named here falls back
  // to zh_CN: a stored "fr" reads license_zh_CN.html. The same page is tried when the chosen one
  // cannot be opened.
  if (language != QLatin1String("zh_TW") && language != QLatin1String("en")) language = QStringLiteral("zh_CN");
  QFile file(QStringLiteral(":/resources/license/html/license_%1.html").arg(language));
  if (!file.open(QIODevice::ReadOnly)) {
    file.setFileName(QStringLiteral(":/resources/license/html/license_zh_CN.html"));
    if (!file.open(QIODevice::ReadOnly)) return {};
  }
  return QString::fromUtf8(file.readAll());
}

void FrmPrivacyPolicy::onAgreeChecked(int state) { form->agreeButton->setEnabled(state == Qt::Checked); }

void FrmPrivacyPolicy::onAgreeClicked() {
  // Stored before accept() ends exec(), so the versions are already written when the caller sees
  // Accepted.
  save_accepted_versions();
  accept();
}

void FrmPrivacyPolicy::onDeclineClicked() { reject(); }

void FrmPrivacyPolicy::onAnchorClicked(const QUrl &url) {
  const QString text = url.toString();
  // Handles links within the page: "#rights" scrolls to the anchor "rights". An address with a
  // scheme does not start with '#' and is left alone here.
  if (text.startsWith(QLatin1Char('#'))) form->policyBrowser->scrollToAnchor(text.mid(1));
}
