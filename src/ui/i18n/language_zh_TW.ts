<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_TW" sourcelanguage="zh_CN">
    <context>
        <name>FrmPrivacyPolicy</name>
        <message>
            <source>隐私政策</source>
            <translation>隱私政策</translation>
        </message>
        <message>
            <source>最终用户许可协议</source>
            <translation>終端使用者許可協議</translation>
        </message>
        <message>
            <source>我已阅读并同意《弥瑟澄镜 Brivane 隐私政策》和《最终用户许可协议》</source>
            <translation>我已閱讀並同意《彌瑟澄鏡 Brivane 隱私政策》和《終端使用者許可協議》</translation>
        </message>
        <message>
            <source>不同意并退出</source>
            <translation>不同意並退出</translation>
        </message>
        <message>
            <source>同意并继续</source>
            <translation>同意並繼續</translation>
        </message>
        <message>
            <source>关闭</source>
            <translation>關閉</translation>
        </message>
        <message>
            <source>&lt;h2 align="center"&gt;弥瑟澄镜 Brivane 隐私政策&lt;/h2&gt;
&lt;p align="center"&gt;版本日期：2026年9月24日&lt;/p&gt;
&lt;p&gt;欢迎使用弥瑟澄镜 Brivane 相机客户端（以下简称“本软件”）。本软件由 Velk 提供，用于连接和控制 Velk 系列 USB 摄像头，提供实时预览、拍照、录像、画面调节、云台控制、美颜、背景替换与固件升级等功能。我们深知个人信息对您的重要性，并会尽力保护您的个人信息安全。请您在使用本软件前仔细阅读并理解本政策。&lt;/p&gt;
&lt;h3&gt;目录&lt;/h3&gt;
&lt;p&gt;&lt;a href="#s1"&gt;一、适用范围&lt;/a&gt;&lt;br/&gt;
&lt;a href="#s2"&gt;二、我们处理的信息&lt;/a&gt;&lt;br/&gt;
&lt;a href="#s3"&gt;三、摄像头画面与声音&lt;/a&gt;&lt;br/&gt;
&lt;a href="#s4"&gt;四、信息的使用目的&lt;/a&gt;&lt;br/&gt;
&lt;a href="#s5"&gt;五、信息在您电脑上的存储&lt;/a&gt;&lt;br/&gt;
&lt;a href="#s6"&gt;六、固件升级&lt;/a&gt;&lt;br/&gt;
&lt;a href="#s7"&gt;七、信息的共享、转让与公开披露&lt;/a&gt;&lt;br/&gt;
&lt;a href="#s8"&gt;八、信息安全&lt;/a&gt;&lt;br/&gt;
&lt;a href="#s9"&gt;九、您的权利&lt;/a&gt;&lt;br/&gt;
&lt;a href="#s10"&gt;十、未成年人的信息保护&lt;/a&gt;&lt;br/&gt;
&lt;a href="#s11"&gt;十一、本政策的更新&lt;/a&gt;&lt;br/&gt;
&lt;a href="#s12"&gt;十二、如何联系我们&lt;/a&gt;&lt;/p&gt;
&lt;a name="s1"&gt;&lt;/a&gt;&lt;h3&gt;一、适用范围&lt;/h3&gt;
&lt;p&gt;本政策适用于您在个人电脑上安装和使用的本软件，包括其虚拟摄像头组件和固件升级工具。本政策不适用于第三方软件（例如您在视频会议软件中选择本软件的虚拟摄像头后，该会议软件对画面的处理），这些第三方软件的信息处理规则以其各自的隐私政策为准。&lt;/p&gt;
&lt;a name="s2"&gt;&lt;/a&gt;&lt;h3&gt;二、我们处理的信息&lt;/h3&gt;
&lt;p&gt;本软件在您的电脑上本地运行。为实现各项功能，本软件会在本地处理以下信息：&lt;/p&gt;
&lt;p&gt;1. 设备信息：所连接摄像头的名称、型号、序列号、固件版本、USB 厂商与产品标识以及设备支持的分辨率和帧率，用于识别设备、显示设备信息和选择适合的控制功能。&lt;br/&gt;
2. 设置信息：您在本软件中选择的语言、关闭方式、开机启动、硬件加速、录像格式、保存路径、云台预设点、美颜参数、背景图片等设置，用于在下次启动时恢复您的选择。&lt;br/&gt;
3. 运行日志：本软件运行过程中产生的日志，包括启动与退出时间、设备连接与断开、操作结果和错误信息，用于排查故障。日志中不包含摄像头画面和声音内容。&lt;br/&gt;
4. 您主动选择的文件：您添加的自定义背景图片，以及您选择的固件升级包。&lt;/p&gt;
&lt;p&gt;除非本政策另有说明，上述信息仅保存在您的电脑上，我们不会收集或上传。&lt;/p&gt;
&lt;a name="s3"&gt;&lt;/a&gt;&lt;h3&gt;三、摄像头画面与声音&lt;/h3&gt;
&lt;p&gt;本软件显示、处理和录制的摄像头画面与麦克风声音仅在您的电脑上处理。美颜、背景虚化、背景替换、眼神交流、手势识别和智能构图等效果由您的电脑或摄像头本身在本地计算完成，画面不会被发送给我们或任何第三方。&lt;/p&gt;
&lt;p&gt;您拍摄的照片和录制的视频保存在您在设置中选择的文件夹中，由您自行管理。本软件不会在您不知情的情况下拍照、录像或录音；录像进行时，预览窗口会显示录制标志和录制时长。&lt;/p&gt;
&lt;a name="s4"&gt;&lt;/a&gt;&lt;h3&gt;四、信息的使用目的&lt;/h3&gt;
&lt;p&gt;我们仅为以下目的在本地使用上述信息：&lt;/p&gt;
&lt;p&gt;1. 连接、识别和控制您的摄像头；&lt;br/&gt;
2. 提供预览、拍照、录像、画面调节、云台控制和画面效果等功能；&lt;br/&gt;
3. 保存和恢复您的设置；&lt;br/&gt;
4. 为摄像头升级固件；&lt;br/&gt;
5. 在您联系我们寻求技术支持并主动提供日志时，分析和解决问题。&lt;/p&gt;
&lt;p&gt;如果我们要将信息用于本政策未载明的其他用途，会事先征得您的同意。&lt;/p&gt;
&lt;a name="s5"&gt;&lt;/a&gt;&lt;h3&gt;五、信息在您电脑上的存储&lt;/h3&gt;
&lt;p&gt;本软件的设置保存在您的用户数据文件夹中的 VelkClient 文件夹内（设置文件 config.ini），运行日志保存在其中的 logs 和 dmp 文件夹内，日志按天保存，超过保存期限或大小上限的日志会被自动删除或清空。自定义背景图片的副本保存在其中的 backgrounds 文件夹内。&lt;/p&gt;
&lt;p&gt;卸载本软件或删除上述文件夹即可清除这些信息。照片和录像文件不会因卸载而被删除，请您自行处理。&lt;/p&gt;
&lt;a name="s6"&gt;&lt;/a&gt;&lt;h3&gt;六、固件升级&lt;/h3&gt;
&lt;p&gt;固件升级时，本软件会将您选择的升级包传输至摄像头，并在升级过程中读取摄像头的型号和版本信息，以确认升级包与设备匹配。升级过程在本地完成，升级结果仅记录在本地日志中。&lt;/p&gt;
&lt;a name="s7"&gt;&lt;/a&gt;&lt;h3&gt;七、信息的共享、转让与公开披露&lt;/h3&gt;
&lt;p&gt;由于本软件不收集您的个人信息，我们不会与任何公司、组织或个人共享、转让或公开披露您的个人信息。如果您主动将日志文件、照片或录像发送给我们以获得技术支持，我们仅将其用于解决您反映的问题，并在问题解决后删除。&lt;/p&gt;
&lt;p&gt;在法律法规要求的情况下，我们会依法配合主管部门的要求。&lt;/p&gt;
&lt;a name="s8"&gt;&lt;/a&gt;&lt;h3&gt;八、信息安全&lt;/h3&gt;
&lt;p&gt;我们采取合理的技术措施保护本软件及其处理的信息，包括对固件升级包进行完整性校验，以及不在日志中记录画面、声音和密码等敏感内容。请您妥善保管您的电脑和账户，防止他人未经许可访问您的照片、录像和设置。&lt;/p&gt;
&lt;a name="s9"&gt;&lt;/a&gt;&lt;h3&gt;九、您的权利&lt;/h3&gt;
&lt;p&gt;您可以随时在本软件的设置中查看和修改各项设置，选择照片和录像的保存位置，关闭开机启动，并通过删除本地文件夹清除设置、日志和自定义背景。您也可以随时在设置中重新查看本政策。&lt;/p&gt;
&lt;p&gt;如果您不同意本政策，可以选择不同意并退出，本软件将不会继续运行。&lt;/p&gt;
&lt;a name="s10"&gt;&lt;/a&gt;&lt;h3&gt;十、未成年人的信息保护&lt;/h3&gt;
&lt;p&gt;本软件主要面向成年人。未满十四周岁的未成年人应在监护人的陪同和指导下使用本软件。监护人应留意未成年人拍摄和录制的内容。&lt;/p&gt;
&lt;a name="s11"&gt;&lt;/a&gt;&lt;h3&gt;十一、本政策的更新&lt;/h3&gt;
&lt;p&gt;我们可能会适时修订本政策。本政策更新后，本软件会在启动时再次向您展示更新后的政策，您同意后方可继续使用。未经您的明确同意，我们不会削减您依据本政策享有的权利。&lt;/p&gt;
&lt;a name="s12"&gt;&lt;/a&gt;&lt;h3&gt;十二、如何联系我们&lt;/h3&gt;
&lt;p&gt;如果您对本政策或您的信息保护有任何疑问、意见或建议，可以通过 Velk 官方网站 www.velkclient.com 的服务页面或电子邮件 support@velkclient.com 与我们联系。我们将在收到您的问题后十五个工作日内答复。&lt;/p&gt;
</source>
            <translation>&lt;h2 align="center"&gt;彌瑟澄鏡 Brivane 隱私政策&lt;/h2&gt;
&lt;p align="center"&gt;版本日期：2026年9月24日&lt;/p&gt;
&lt;p&gt;歡迎使用彌瑟澄鏡 Brivane 相機客戶端（以下簡稱“本軟體”）。本軟體由 Velk 提供，用於連線和控制 Velk 系列 USB 攝影機，提供即時預覽、拍照、錄影、畫面調節、雲臺控制、美顏、背景替換與韌體升級等功能。我們深知個人資訊對您的重要性，並會盡力保護您的個人資訊安全。請您在使用本軟體前仔細閱讀並理解本政策。&lt;/p&gt;
&lt;h3&gt;目錄&lt;/h3&gt;
&lt;p&gt;&lt;a href="#s1"&gt;一、適用範圍&lt;/a&gt;&lt;br/&gt;
&lt;a href="#s2"&gt;二、我們處理的資訊&lt;/a&gt;&lt;br/&gt;
&lt;a href="#s3"&gt;三、攝影機畫面與聲音&lt;/a&gt;&lt;br/&gt;
&lt;a href="#s4"&gt;四、資訊的使用目的&lt;/a&gt;&lt;br/&gt;
&lt;a href="#s5"&gt;五、資訊在您電腦上的儲存&lt;/a&gt;&lt;br/&gt;
&lt;a href="#s6"&gt;六、韌體升級&lt;/a&gt;&lt;br/&gt;
&lt;a href="#s7"&gt;七、資訊的共享、轉讓與公開披露&lt;/a&gt;&lt;br/&gt;
&lt;a href="#s8"&gt;八、資訊安全&lt;/a&gt;&lt;br/&gt;
&lt;a href="#s9"&gt;九、您的權利&lt;/a&gt;&lt;br/&gt;
&lt;a href="#s10"&gt;十、未成年人的資訊保護&lt;/a&gt;&lt;br/&gt;
&lt;a href="#s11"&gt;十一、本政策的更新&lt;/a&gt;&lt;br/&gt;
&lt;a href="#s12"&gt;十二、如何聯絡我們&lt;/a&gt;&lt;/p&gt;
&lt;a name="s1"&gt;&lt;/a&gt;&lt;h3&gt;一、適用範圍&lt;/h3&gt;
&lt;p&gt;本政策適用於您在個人電腦上安裝和使用的本軟體，包括其虛擬攝影機元件和韌體升級工具。本政策不適用於第三方軟體（例如您在視訊會議軟體中選擇本軟體的虛擬攝影機後，該會議軟體對畫面的處理），這些第三方軟體的資訊處理規則以其各自的隱私政策為準。&lt;/p&gt;
&lt;a name="s2"&gt;&lt;/a&gt;&lt;h3&gt;二、我們處理的資訊&lt;/h3&gt;
&lt;p&gt;本軟體在您的電腦上本地執行。為實現各項功能，本軟體會在本地處理以下資訊：&lt;/p&gt;
&lt;p&gt;1. 裝置資訊：所連線攝影機的名稱、型號、序列號、韌體版本、USB 廠商與產品標識以及裝置支援的解析度和幀率，用於識別裝置、顯示裝置資訊和選擇適合的控制功能。&lt;br/&gt;
2. 設定資訊：您在本軟體中選擇的語言、關閉方式、開機啟動、硬體加速、錄影格式、儲存路徑、雲臺預設點、美顏參數、背景圖片等設定，用於在下次啟動時恢復您的選擇。&lt;br/&gt;
3. 執行日誌：本軟體執行過程中產生的日誌，包括啟動與退出時間、裝置連線與斷開、操作結果和錯誤資訊，用於排查故障。日誌中不包含攝影機畫面和聲音內容。&lt;br/&gt;
4. 您主動選擇的檔案：您新增的自定義背景圖片，以及您選擇的韌體升級包。&lt;/p&gt;
&lt;p&gt;除非本政策另有說明，上述資訊僅儲存在您的電腦上，我們不會收集或上傳。&lt;/p&gt;
&lt;a name="s3"&gt;&lt;/a&gt;&lt;h3&gt;三、攝影機畫面與聲音&lt;/h3&gt;
&lt;p&gt;本軟體顯示、處理和錄製的攝影機畫面與麥克風聲音僅在您的電腦上處理。美顏、背景虛化、背景替換、眼神交流、手勢識別和智慧構圖等效果由您的電腦或攝影機本身在本地計算完成，畫面不會被髮送給我們或任何第三方。&lt;/p&gt;
&lt;p&gt;您拍攝的照片和錄製的影片儲存在您在設定中選擇的資料夾中，由您自行管理。本軟體不會在您不知情的情況下拍照、錄影或錄音；錄影進行時，預覽視窗會顯示錄製標誌和錄製時長。&lt;/p&gt;
&lt;a name="s4"&gt;&lt;/a&gt;&lt;h3&gt;四、資訊的使用目的&lt;/h3&gt;
&lt;p&gt;我們僅為以下目的在本地使用上述資訊：&lt;/p&gt;
&lt;p&gt;1. 連線、識別和控制您的攝影機；&lt;br/&gt;
2. 提供預覽、拍照、錄影、畫面調節、雲臺控制和畫面效果等功能；&lt;br/&gt;
3. 儲存和恢復您的設定；&lt;br/&gt;
4. 為攝影機升級韌體；&lt;br/&gt;
5. 在您聯絡我們尋求技術支援並主動提供日誌時，分析和解決問題。&lt;/p&gt;
&lt;p&gt;如果我們要將資訊用於本政策未載明的其他用途，會事先徵得您的同意。&lt;/p&gt;
&lt;a name="s5"&gt;&lt;/a&gt;&lt;h3&gt;五、資訊在您電腦上的儲存&lt;/h3&gt;
&lt;p&gt;本軟體的設定儲存在您的使用者資料資料夾中的 VelkClient 資料夾內（設定檔案 config.ini），執行日誌儲存在其中的 logs 和 dmp 資料夾內，日誌按天儲存，超過儲存期限或大小上限的日誌會被自動刪除或清空。自定義背景圖片的副本儲存在其中的 backgrounds 資料夾內。&lt;/p&gt;
&lt;p&gt;解除安裝本軟體或刪除上述資料夾即可清除這些資訊。照片和錄影檔案不會因解除安裝而被刪除，請您自行處理。&lt;/p&gt;
&lt;a name="s6"&gt;&lt;/a&gt;&lt;h3&gt;六、韌體升級&lt;/h3&gt;
&lt;p&gt;韌體升級時，本軟體會將您選擇的升級包傳輸至攝影機，並在升級過程中讀取攝影機的型號和版本資訊，以確認升級包與裝置匹配。升級過程在本地完成，升級結果僅記錄在本地日誌中。&lt;/p&gt;
&lt;a name="s7"&gt;&lt;/a&gt;&lt;h3&gt;七、資訊的共享、轉讓與公開披露&lt;/h3&gt;
&lt;p&gt;由於本軟體不收集您的個人資訊，我們不會與任何公司、組織或個人共享、轉讓或公開披露您的個人資訊。如果您主動將日誌檔案、照片或錄影傳送給我們以獲得技術支援，我們僅將其用於解決您反映的問題，並在問題解決後刪除。&lt;/p&gt;
&lt;p&gt;在法律法規要求的情況下，我們會依法配合主管部門的要求。&lt;/p&gt;
&lt;a name="s8"&gt;&lt;/a&gt;&lt;h3&gt;八、資訊安全&lt;/h3&gt;
&lt;p&gt;我們採取合理的技術措施保護本軟體及其處理的資訊，包括對韌體升級包進行完整性校驗，以及不在日誌中記錄畫面、聲音和密碼等敏感內容。請您妥善保管您的電腦和賬戶，防止他人未經許可訪問您的照片、錄影和設定。&lt;/p&gt;
&lt;a name="s9"&gt;&lt;/a&gt;&lt;h3&gt;九、您的權利&lt;/h3&gt;
&lt;p&gt;您可以隨時在本軟體的設定中檢視和修改各項設定，選擇照片和錄影的儲存位置，關閉開機啟動，並透過刪除本地資料夾清除設定、日誌和自定義背景。您也可以隨時在設定中重新檢視本政策。&lt;/p&gt;
&lt;p&gt;如果您不同意本政策，可以選擇不同意並退出，本軟體將不會繼續執行。&lt;/p&gt;
&lt;a name="s10"&gt;&lt;/a&gt;&lt;h3&gt;十、未成年人的資訊保護&lt;/h3&gt;
&lt;p&gt;本軟體主要面向成年人。未滿十四周歲的未成年人應在監護人的陪同和指導下使用本軟體。監護人應留意未成年人拍攝和錄製的內容。&lt;/p&gt;
&lt;a name="s11"&gt;&lt;/a&gt;&lt;h3&gt;十一、本政策的更新&lt;/h3&gt;
&lt;p&gt;我們可能會適時修訂本政策。本政策更新後，本軟體會在啟動時再次向您展示更新後的政策，您同意後方可繼續使用。未經您的明確同意，我們不會削減您依據本政策享有的權利。&lt;/p&gt;
&lt;a name="s12"&gt;&lt;/a&gt;&lt;h3&gt;十二、如何聯絡我們&lt;/h3&gt;
&lt;p&gt;如果您對本政策或您的資訊保護有任何疑問、意見或建議，可以透過 Velk 官方網站 www.velkclient.com 的服務頁面或電子郵件 support@velkclient.com 與我們聯絡。我們將在收到您的問題後十五個工作日內答覆。&lt;/p&gt;
</translation>
        </message>
    </context>
    <context>
        <name>app_tray</name>
        <message>
            <source>退出程序</source>
            <translation>退出程式</translation>
        </message>
    </context>
    <context>
        <name>camera_view_model</name>
        <message>
            <source>请先启动预览后再开启虚拟摄像头</source>
            <translation>請先啟動預覽後再開啟虛擬攝影機</translation>
        </message>
        <message>
            <source>虚拟摄像头未安装，请先以管理员权限运行注册脚本</source>
            <translation>虛擬攝影機未安裝，請先以管理員權限執行註冊指令碼</translation>
        </message>
        <message>
            <source>采集未启动</source>
            <translation>採集未啟動</translation>
        </message>
        <message>
            <source>无法创建录像目录：
%1</source>
            <translation>無法建立錄影目錄：
%1</translation>
        </message>
        <message>
            <source>开始录制失败: %1</source>
            <translation>開始錄製失敗: %1</translation>
        </message>
        <message>
            <source>无法创建抓拍目录：
%1</source>
            <translation>無法建立抓拍目錄：
%1</translation>
        </message>
        <message>
            <source>无可用帧</source>
            <translation>無可用幀</translation>
        </message>
        <message>
            <source>抓拍失败: %1</source>
            <translation>抓拍失敗: %1</translation>
        </message>
    </context>
    <context>
        <name>frm_base</name>
        <message>
            <source>最小化窗口</source>
            <translation>最小化視窗</translation>
        </message>
        <message>
            <source>还原窗口</source>
            <translation>還原視窗</translation>
        </message>
        <message>
            <source>最大化窗口</source>
            <translation>最大化視窗</translation>
        </message>
        <message>
            <source>退出全屏</source>
            <translation>退出全屏</translation>
        </message>
        <message>
            <source>全屏显示</source>
            <translation>全屏顯示</translation>
        </message>
        <message>
            <source>关闭窗口</source>
            <translation>關閉視窗</translation>
        </message>
    </context>
    <context>
        <name>frm_con_help</name>
        <message>
            <source>连接教程</source>
            <translation>連線教程</translation>
        </message>
        <message>
            <source>澜岳</source>
            <translation>瀾岳</translation>
        </message>
        <message>
            <source>澜岳Z3</source>
            <translation>瀾岳Z3</translation>
        </message>
        <message>
            <source>澜岳Z1 Pro</source>
            <translation>瀾岳Z1 Pro</translation>
        </message>
        <message>
            <source>其他</source>
            <translation>其他</translation>
        </message>
        <message>
            <source>弥瑟ZT7Pro</source>
            <translation>彌瑟ZT7Pro</translation>
        </message>
        <message>
            <source>请将 USB 数据线与相机相连并连接至电脑</source>
            <translation>請將 USB 資料線與相機相連並連線至電腦</translation>
        </message>
        <message>
            <source>温馨提示：</source>
            <translation>溫馨提示：</translation>
        </message>
        <message>
            <source>请勿在数据传输过程中拔出 USB 线缆，以免造成设备异常。</source>
            <translation>請勿在資料傳輸過程中拔出 USB 線纜，以免造成裝置異常。</translation>
        </message>
        <message>
            <source>若画面卡顿或无图像，建议优先更换为 USB 2.0 接口并避免与其他高带宽设备共用同一主控。</source>
            <translation>若畫面卡頓或無影像，建議優先更換為 USB 2.0 介面並避免與其他高頻寬裝置共用同一主控。</translation>
        </message>
        <message>
            <source>设备未使用时，建议存放在干燥无尘环境，避免接口氧化导致接触不良。</source>
            <translation>裝置未使用時，建議存放在乾燥無塵環境，避免介面氧化導致接觸不良。</translation>
        </message>
    </context>
    <context>
        <name>frm_firmware_upgrade</name>
        <message>
            <source>驱动状态：</source>
            <translation>驅動狀態：</translation>
        </message>
        <message>
            <source>未安装</source>
            <translation>未安裝</translation>
        </message>
        <message>
            <source>设备名称：</source>
            <translation>裝置名稱：</translation>
        </message>
        <message>
            <source>未连接</source>
            <translation>未連線</translation>
        </message>
        <message>
            <source>设备序列号：</source>
            <translation>裝置序列號：</translation>
        </message>
        <message>
            <source>选择固件</source>
            <translation>選擇韌體</translation>
        </message>
        <message>
            <source>设备升级</source>
            <translation>裝置升級</translation>
        </message>
        <message>
            <source>注意：固件升级过程中请勿断开设备电源或者关闭软件。</source>
            <translation>注意：韌體升級過程中請勿斷開裝置電源或者關閉軟體。</translation>
        </message>
        <message>
            <source>已安装</source>
            <translation>已安裝</translation>
        </message>
        <message>
            <source>升级中...</source>
            <translation>升級中...</translation>
        </message>
        <message>
            <source>固件包 (*.pkg)</source>
            <translation>韌體包 (*.pkg)</translation>
        </message>
        <message>
            <source>固件路径：%1</source>
            <translation>韌體路徑：%1</translation>
        </message>
        <message>
            <source>提示</source>
            <translation>提示</translation>
        </message>
        <message>
            <source>未检测到已连接的设备。</source>
            <translation>未檢測到已連線的裝置。</translation>
        </message>
        <message>
            <source>设备名称：%1</source>
            <translation>裝置名稱：%1</translation>
        </message>
        <message>
            <source>设备序列号：%1</source>
            <translation>裝置序列號：%1</translation>
        </message>
        <message>
            <source>正在安装升级驱动...</source>
            <translation>正在安裝升級驅動...</translation>
        </message>
        <message>
            <source>升级驱动安装失败。</source>
            <translation>升級驅動安裝失敗。</translation>
        </message>
        <message>
            <source>升级驱动安装失败，请检查权限后重试。</source>
            <translation>升級驅動安裝失敗，請檢查權限後重試。</translation>
        </message>
        <message>
            <source>升级驱动安装完成。</source>
            <translation>升級驅動安裝完成。</translation>
        </message>
        <message>
            <source>正在释放设备...</source>
            <translation>正在釋放裝置...</translation>
        </message>
        <message>
            <source>升级失败：未获取到设备名称</source>
            <translation>升級失敗：未獲取到裝置名稱</translation>
        </message>
        <message>
            <source>设备升级成功！！！</source>
            <translation>裝置升級成功！！！</translation>
        </message>
        <message>
            <source>烧写失败，固件包可能已损坏，设备仍处于升级模式：请拔下设备后重新插入，再用完好的固件包重新升级。</source>
            <translation>燒寫失敗，韌體包可能已損壞，裝置仍處於升級模式：請拔下裝置後重新插入，再用完好的韌體包重新升級。</translation>
        </message>
        <message>
            <source>烧写中断，设备可能仍处于升级模式：请拔下设备后重新插入，再重新升级。</source>
            <translation>燒寫中斷，裝置可能仍處於升級模式：請拔下裝置後重新插入，再重新升級。</translation>
        </message>
        <message>
            <source>固件包已损坏或不是有效的固件包，请重新获取固件包后再升级。</source>
            <translation>韌體包已損壞或不是有效的韌體包，請重新獲取韌體包後再升級。</translation>
        </message>
        <message>
            <source>未能让设备进入升级模式，此设备无法升级。</source>
            <translation>未能讓裝置進入升級模式，此裝置無法升級。</translation>
        </message>
    </context>
    <context>
        <name>frm_main</name>
        <message>
            <source>弥瑟澄镜 Brivane</source>
            <translation>彌瑟澄鏡 Brivane</translation>
        </message>
        <message>
            <source>打开设置</source>
            <translation>開啟設定</translation>
        </message>
        <message>
            <source>软件设置</source>
            <translation>軟體設定</translation>
        </message>
        <message>
            <source>最小化</source>
            <translation>最小化</translation>
        </message>
        <message>
            <source>退出程序</source>
            <translation>退出程式</translation>
        </message>
        <message>
            <source>未发现设备</source>
            <translation>未發現裝置</translation>
        </message>
        <message>
            <source>请确认系统已接入设备</source>
            <translation>請確認系統已接入裝置</translation>
        </message>
        <message>
            <source>查看连接教程</source>
            <translation>檢視連線教程</translation>
        </message>
        <message>
            <source>无可用设备</source>
            <translation>無可用裝置</translation>
        </message>
        <message>
            <source>切换设备</source>
            <translation>切換裝置</translation>
        </message>
        <message>
            <source>切换</source>
            <translation>切換</translation>
        </message>
        <message>
            <source>--</source>
            <translation>--</translation>
        </message>
        <message>
            <source>实时预览</source>
            <translation>即時預覽</translation>
        </message>
        <message>
            <source>预览</source>
            <translation>預覽</translation>
        </message>
        <message>
            <source>检测到 0 台设备</source>
            <translation>檢測到 0 臺裝置</translation>
        </message>
        <message>
            <source>重新扫描设备</source>
            <translation>重新掃描裝置</translation>
        </message>
        <message>
            <source>检测到 %1 台设备</source>
            <translation>檢測到 %1 臺裝置</translation>
        </message>
        <message>
            <source>N/A</source>
            <translation>N/A</translation>
        </message>
        <message>
            <source>提示</source>
            <translation>提示</translation>
        </message>
        <message>
            <source>固件升级进行中，无法退出程序，请等待升级完成。</source>
            <translation>韌體升級進行中，無法退出程式，請等待升級完成。</translation>
        </message>
        <message>
            <source>打开主窗口</source>
            <translation>開啟主視窗</translation>
        </message>
    </context>
    <context>
        <name>frm_main_background</name>
        <message>
            <source>Form</source>
            <translation>Form</translation>
        </message>
        <message>
            <source>背景虚化与背景替换需要较强的GPU性能显卡和CPU，当性能比较差时会卡顿延时掉帧等情况，请悉知！</source>
            <translation>背景虛化與背景替換需要較強的GPU效能顯示卡和CPU，當效能比較差時會卡頓延時掉幀等情況，請悉知！</translation>
        </message>
        <message>
            <source>背景虚化</source>
            <translation>背景虛化</translation>
        </message>
        <message>
            <source>背景替换</source>
            <translation>背景替換</translation>
        </message>
        <message>
            <source>虚化强度</source>
            <translation>虛化強度</translation>
        </message>
        <message>
            <source>画面背景</source>
            <translation>畫面背景</translation>
        </message>
        <message>
            <source>内置背景</source>
            <translation>內建背景</translation>
        </message>
        <message>
            <source>选择背景图片</source>
            <translation>選擇背景圖片</translation>
        </message>
        <message>
            <source>图片文件 (*.png *.jpg *.jpeg *.bmp *.webp)</source>
            <translation>圖片檔案 (*.png *.jpg *.jpeg *.bmp *.webp)</translation>
        </message>
        <message>
            <source>添加背景失败</source>
            <translation>新增背景失敗</translation>
        </message>
        <message>
            <source>无法保存背景图片，请重试。</source>
            <translation>無法儲存背景圖片，請重試。</translation>
        </message>
        <message>
            <source>删除</source>
            <translation>刪除</translation>
        </message>
        <message>
            <source>删除背景</source>
            <translation>刪除背景</translation>
        </message>
        <message>
            <source>确定删除该自定义背景吗？</source>
            <translation>確定刪除該自定義背景嗎？</translation>
        </message>
    </context>
    <context>
        <name>frm_main_beauty</name>
        <message>
            <source>Form</source>
            <translation>Form</translation>
        </message>
        <message>
            <source>开启美颜</source>
            <translation>開啟美顏</translation>
        </message>
        <message>
            <source>高级美颜</source>
            <translation>高階美顏</translation>
        </message>
    </context>
    <context>
        <name>frm_main_eye_contact</name>
        <message>
            <source>Form</source>
            <translation>Form</translation>
        </message>
        <message>
            <source>眼神交流开启，需要有独立显卡并且显卡性能不能低于RTX 4090以上。</source>
            <translation>眼神交流開啟，需要有獨立顯示卡並且顯示卡效能不能低於RTX 4090以上。</translation>
        </message>
        <message>
            <source>眼神交流</source>
            <translation>眼神交流</translation>
        </message>
    </context>
    <context>
        <name>frm_main_gesture</name>
        <message>
            <source>Form</source>
            <translation>Form</translation>
        </message>
        <message>
            <source>手势开关</source>
            <translation>手勢開關</translation>
        </message>
        <message>
            <source>图像放大手势</source>
            <translation>影像放大手勢</translation>
        </message>
        <message>
            <source>打开预览时连续控制放大手势</source>
            <translation>開啟預覽時連續控制放大手勢</translation>
        </message>
        <message>
            <source>图像缩小手势</source>
            <translation>影像縮小手勢</translation>
        </message>
        <message>
            <source>打开预览时连续控制缩小手势</source>
            <translation>開啟預覽時連續控制縮小手勢</translation>
        </message>
        <message>
            <source>相机美颜手势</source>
            <translation>相機美顏手勢</translation>
        </message>
        <message>
            <source>单人追随开关</source>
            <translation>單人追隨開關</translation>
        </message>
        <message>
            <source>自动构图开关</source>
            <translation>自動構圖開關</translation>
        </message>
        <message>
            <source>白板手势开关</source>
            <translation>白板手勢開關</translation>
        </message>
        <message>
            <source>桌面俯拍</source>
            <translation>桌面俯拍</translation>
        </message>
        <message>
            <source>全身跟踪</source>
            <translation>全身跟蹤</translation>
        </message>
        <message>
            <source>上半身跟踪</source>
            <translation>上半身跟蹤</translation>
        </message>
        <message>
            <source>手部跟踪</source>
            <translation>手部跟蹤</translation>
        </message>
        <message>
            <source>白板框选</source>
            <translation>白板框選</translation>
        </message>
        <message>
            <source>多人构图</source>
            <translation>多人構圖</translation>
        </message>
        <message>
            <source>AI控制模式</source>
            <translation>AI控制模式</translation>
        </message>
        <message>
            <source>AI智能手势</source>
            <translation>AI智慧手勢</translation>
        </message>
        <message>
            <source>AI智能跟踪</source>
            <translation>AI智慧跟蹤</translation>
        </message>
    </context>
    <context>
        <name>frm_main_more_setting</name>
        <message>
            <source>Form</source>
            <translation>Form</translation>
        </message>
        <message>
            <source>关闭相机麦克风</source>
            <translation>關閉相機麥克風</translation>
        </message>
        <message>
            <source>更多设置</source>
            <translation>更多設定</translation>
        </message>
        <message>
            <source>恢复出厂默认</source>
            <translation>恢復出廠預設</translation>
        </message>
    </context>
    <context>
        <name>frm_main_ptz</name>
        <message>
            <source>Form</source>
            <translation>Form</translation>
        </message>
        <message>
            <source>云台速度</source>
            <translation>雲臺速度</translation>
        </message>
        <message>
            <source>慢</source>
            <translation>慢</translation>
        </message>
        <message>
            <source>中</source>
            <translation>中</translation>
        </message>
        <message>
            <source>快</source>
            <translation>快</translation>
        </message>
        <message>
            <source>设备倒装安装</source>
            <translation>裝置倒裝安裝</translation>
        </message>
        <message>
            <source>云台反转</source>
            <translation>雲臺反轉</translation>
        </message>
        <message>
            <source>云台控制</source>
            <translation>雲臺控制</translation>
        </message>
        <message>
            <source>缩放</source>
            <translation>縮放</translation>
        </message>
        <message>
            <source>云台设置</source>
            <translation>雲臺設定</translation>
        </message>
        <message>
            <source>预设点</source>
            <translation>預設點</translation>
        </message>
        <message>
            <source>添加预设点</source>
            <translation>新增預設點</translation>
        </message>
        <message>
            <source>预设点数量已达上限。</source>
            <translation>預設點數量已達上限。</translation>
        </message>
        <message>
            <source>请输入预设点名称:</source>
            <translation>請輸入預設點名稱:</translation>
        </message>
        <message>
            <source>确定</source>
            <translation>確定</translation>
        </message>
        <message>
            <source>取消</source>
            <translation>取消</translation>
        </message>
        <message>
            <source>预设点名称不能为空。</source>
            <translation>預設點名稱不能為空。</translation>
        </message>
        <message>
            <source>预设点名称不能重复。</source>
            <translation>預設點名稱不能重複。</translation>
        </message>
        <message>
            <source>删除</source>
            <translation>刪除</translation>
        </message>
    </context>
    <context>
        <name>frm_main_setting</name>
        <message>
            <source>Form</source>
            <translation>Form</translation>
        </message>
        <message>
            <source>自动对焦</source>
            <translation>自動對焦</translation>
        </message>
        <message>
            <source>手动对焦</source>
            <translation>手動對焦</translation>
        </message>
        <message>
            <source>自动曝光</source>
            <translation>自動曝光</translation>
        </message>
        <message>
            <source>曝光模式</source>
            <translation>曝光模式</translation>
        </message>
        <message>
            <source>全局</source>
            <translation>全域性</translation>
        </message>
        <message>
            <source>人脸</source>
            <translation>人臉</translation>
        </message>
        <message>
            <source>曝光补偿</source>
            <translation>曝光補償</translation>
        </message>
        <message>
            <source>增益</source>
            <translation>增益</translation>
        </message>
        <message>
            <source>自动白平衡</source>
            <translation>自動白平衡</translation>
        </message>
        <message>
            <source>白平衡</source>
            <translation>白平衡</translation>
        </message>
        <message>
            <source>图像亮度</source>
            <translation>影像亮度</translation>
        </message>
        <message>
            <source>对比度</source>
            <translation>對比度</translation>
        </message>
        <message>
            <source>饱和度</source>
            <translation>飽和度</translation>
        </message>
        <message>
            <source>锐度</source>
            <translation>銳度</translation>
        </message>
        <message>
            <source>色调</source>
            <translation>色調</translation>
        </message>
        <message>
            <source>HDR</source>
            <translation>HDR</translation>
        </message>
        <message>
            <source>相机美颜</source>
            <translation>相機美顏</translation>
        </message>
        <message>
            <source>图像参数</source>
            <translation>影像參數</translation>
        </message>
        <message>
            <source>对焦</source>
            <translation>對焦</translation>
        </message>
        <message>
            <source>曝光</source>
            <translation>曝光</translation>
        </message>
        <message>
            <source>画质调节</source>
            <translation>畫質調節</translation>
        </message>
        <message>
            <source>横竖屏模式</source>
            <translation>橫豎屏模式</translation>
        </message>
        <message>
            <source>自动模式</source>
            <translation>自動模式</translation>
        </message>
        <message>
            <source>横屏模式</source>
            <translation>橫屏模式</translation>
        </message>
        <message>
            <source>竖屏模式</source>
            <translation>豎屏模式</translation>
        </message>
        <message>
            <source>恢复默认值</source>
            <translation>恢復預設值</translation>
        </message>
    </context>
    <context>
        <name>frm_preview</name>
        <message>
            <source>实时预览</source>
            <translation>即時預覽</translation>
        </message>
        <message>
            <source>全屏</source>
            <translation>全屏</translation>
        </message>
        <message>
            <source>最小化</source>
            <translation>最小化</translation>
        </message>
        <message>
            <source>最大化</source>
            <translation>最大化</translation>
        </message>
        <message>
            <source>退出程序</source>
            <translation>退出程式</translation>
        </message>
        <message>
            <source>虚拟摄像头</source>
            <translation>虛擬攝影機</translation>
        </message>
        <message>
            <source>美颜</source>
            <translation>美顏</translation>
        </message>
        <message>
            <source>退出全屏</source>
            <translation>退出全屏</translation>
        </message>
        <message>
            <source>00:00:00</source>
            <translation>00:00:00</translation>
        </message>
        <message>
            <source>录像</source>
            <translation>錄影</translation>
        </message>
        <message>
            <source>抓拍</source>
            <translation>抓拍</translation>
        </message>
        <message>
            <source>1920 x 1080</source>
            <translation>1920 x 1080</translation>
        </message>
        <message>
            <source>30</source>
            <translation>30</translation>
        </message>
        <message>
            <source>视频预览区</source>
            <translation>影片預覽區</translation>
        </message>
        <message>
            <source>单击开始录像</source>
            <translation>點選開始錄影</translation>
        </message>
        <message>
            <source>单击抓拍图片</source>
            <translation>點選抓拍圖片</translation>
        </message>
        <message>
            <source>点击开启虚拟摄像头</source>
            <translation>點選開啟虛擬攝影機</translation>
        </message>
        <message>
            <source>点击开启水平镜像</source>
            <translation>點選開啟水平鏡像</translation>
        </message>
        <message>
            <source>点击选择分辨率</source>
            <translation>點選選擇解析度</translation>
        </message>
        <message>
            <source>麦克风输入电平</source>
            <translation>麥克風輸入電平</translation>
        </message>
        <message>
            <source>选择麦克风设备</source>
            <translation>選擇麥克風裝置</translation>
        </message>
        <message>
            <source>音频采集已启用，单击禁用</source>
            <translation>音訊採集已啟用，點選禁用</translation>
        </message>
        <message>
            <source>美颜参数设置</source>
            <translation>美顏參數設定</translation>
        </message>
        <message>
            <source>美颜已禁用，单击启用</source>
            <translation>美顏已禁用，點選啟用</translation>
        </message>
        <message>
            <source>抓拍成功</source>
            <translation>抓拍成功</translation>
        </message>
        <message>
            <source>抓拍失败</source>
            <translation>抓拍失敗</translation>
        </message>
        <message>
            <source>录像已保存</source>
            <translation>錄影已儲存</translation>
        </message>
        <message>
            <source>录像失败</source>
            <translation>錄影失敗</translation>
        </message>
        <message>
            <source>当前仅一个可用帧率，不可切换</source>
            <translation>當前僅一個可用幀率，不可切換</translation>
        </message>
        <message>
            <source>点击选择帧率</source>
            <translation>點選選擇幀率</translation>
        </message>
        <message>
            <source>禁用音频采集</source>
            <translation>禁用音訊採集</translation>
        </message>
        <message>
            <source>水平镜像已开启，单击关闭</source>
            <translation>水平鏡像已開啟，點選關閉</translation>
        </message>
        <message>
            <source>美颜已启用，单击禁用</source>
            <translation>美顏已啟用，點選禁用</translation>
        </message>
        <message>
            <source>正在录制视频中，单击停止录像！</source>
            <translation>正在錄製影片中，點選停止錄影！</translation>
        </message>
        <message>
            <source>虚拟摄像头已开启</source>
            <translation>虛擬攝影機已開啟</translation>
        </message>
        <message>
            <source>音频采集已禁用，单击启用</source>
            <translation>音訊採集已禁用，點選啟用</translation>
        </message>
    </context>
    <context>
        <name>frm_preview_beauty</name>
        <message>
            <source>Form</source>
            <translation>Form</translation>
        </message>
        <message>
            <source>预设配置</source>
            <translation>預設配置</translation>
        </message>
        <message>
            <source>原生</source>
            <translation>原生</translation>
        </message>
        <message>
            <source>经典</source>
            <translation>經典</translation>
        </message>
        <message>
            <source>同框美颜人数</source>
            <translation>同框美顏人數</translation>
        </message>
        <message>
            <source>单人</source>
            <translation>單人</translation>
        </message>
        <message>
            <source>双人</source>
            <translation>雙人</translation>
        </message>
        <message>
            <source>多人</source>
            <translation>多人</translation>
        </message>
        <message>
            <source>美颜</source>
            <translation>美顏</translation>
        </message>
        <message>
            <source>磨皮</source>
            <translation>磨皮</translation>
        </message>
        <message>
            <source>锐化</source>
            <translation>銳化</translation>
        </message>
        <message>
            <source>美白</source>
            <translation>美白</translation>
        </message>
        <message>
            <source>美型</source>
            <translation>美型</translation>
        </message>
        <message>
            <source>瘦脸</source>
            <translation>瘦臉</translation>
        </message>
        <message>
            <source>大眼</source>
            <translation>大眼</translation>
        </message>
        <message>
            <source>美妆</source>
            <translation>美妝</translation>
        </message>
        <message>
            <source>口红</source>
            <translation>口紅</translation>
        </message>
        <message>
            <source>腮红</source>
            <translation>腮紅</translation>
        </message>
        <message>
            <source>重置</source>
            <translation>重置</translation>
        </message>
        <message>
            <source>添加预设配置</source>
            <translation>新增預設配置</translation>
        </message>
        <message>
            <source>预设按钮名称：</source>
            <translation>預設按鈕名稱：</translation>
        </message>
        <message>
            <source>确定</source>
            <translation>確定</translation>
        </message>
        <message>
            <source>取消</source>
            <translation>取消</translation>
        </message>
        <message>
            <source>预设按钮名称不能为空。</source>
            <translation>預設按鈕名稱不能為空。</translation>
        </message>
        <message>
            <source>预设按钮名称不能使用原生。</source>
            <translation>預設按鈕名稱不能使用原生。</translation>
        </message>
        <message>
            <source>预设按钮名称不能使用经典。</source>
            <translation>預設按鈕名稱不能使用經典。</translation>
        </message>
        <message>
            <source>预设按钮名称不能重复。</source>
            <translation>預設按鈕名稱不能重複。</translation>
        </message>
        <message>
            <source>删除</source>
            <translation>刪除</translation>
        </message>
    </context>
    <context>
        <name>frm_settings</name>
        <message>
            <source>设置</source>
            <translation>設定</translation>
        </message>
        <message>
            <source>常规设置</source>
            <translation>常規設定</translation>
        </message>
        <message>
            <source>视频设置</source>
            <translation>影片設定</translation>
        </message>
        <message>
            <source>设备升级</source>
            <translation>裝置升級</translation>
        </message>
        <message>
            <source>关于</source>
            <translation>關於</translation>
        </message>
        <message>
            <source>抓拍保存目录：</source>
            <translation>抓拍儲存目錄：</translation>
        </message>
        <message>
            <source>点击右侧图标选择抓拍保存目录</source>
            <translation>點選右側圖示選擇抓拍儲存目錄</translation>
        </message>
        <message>
            <source>录像保存目录：</source>
            <translation>錄影儲存目錄：</translation>
        </message>
        <message>
            <source>点击右侧图标选择录像保存目录</source>
            <translation>點選右側圖示選擇錄影儲存目錄</translation>
        </message>
        <message>
            <source>语言：</source>
            <translation>語言：</translation>
        </message>
        <message>
            <source>语言将在重启软件后生效</source>
            <translation>語言將在重啟軟體後生效</translation>
        </message>
        <message>
            <source>关闭按钮行为：</source>
            <translation>關閉按鈕行為：</translation>
        </message>
        <message>
            <source>退出程序</source>
            <translation>退出程式</translation>
        </message>
        <message>
            <source>最小化到托盘</source>
            <translation>最小化到托盤</translation>
        </message>
        <message>
            <source>开机自启动：</source>
            <translation>開機自啟動：</translation>
        </message>
        <message>
            <source>硬件加速：</source>
            <translation>硬體加速：</translation>
        </message>
        <message>
            <source>OSD 时间：</source>
            <translation>OSD 時間：</translation>
        </message>
        <message>
            <source>OSD 信息：</source>
            <translation>OSD 資訊：</translation>
        </message>
        <message>
            <source>录像格式：</source>
            <translation>錄影格式：</translation>
        </message>
        <message>
            <source>弥瑟澄镜 Brivane</source>
            <translation>彌瑟澄鏡 Brivane</translation>
        </message>
        <message>
            <source>版本：</source>
            <translation>版本：</translation>
        </message>
        <message>
            <source>&lt;a href="/service.html"&gt;获取最新版本&lt;/a&gt;</source>
            <translation>&lt;a href="/service.html"&gt;獲取最新版本&lt;/a&gt;</translation>
        </message>
        <message>
            <source>2000-01-01 00:00</source>
            <translation>2000-01-01 00:00</translation>
        </message>
        <message>
            <source>&lt;a href="privacy_policy"&gt;隐私政策&lt;/a&gt;</source>
            <translation>&lt;a href="privacy_policy"&gt;隱私政策&lt;/a&gt;</translation>
        </message>
        <message>
            <source>&lt;a href="license_agreement"&gt;最终用户许可协议&lt;/a&gt;</source>
            <translation>&lt;a href="license_agreement"&gt;終端使用者許可協議&lt;/a&gt;</translation>
        </message>
        <message>
            <source>&lt;a href="software_operation_instructions"&gt;软件操作说明&lt;/a&gt;</source>
            <translation>&lt;a href="software_operation_instructions"&gt;軟體操作說明&lt;/a&gt;</translation>
        </message>
        <message>
            <source>选择抓拍保存目录</source>
            <translation>選擇抓拍儲存目錄</translation>
        </message>
        <message>
            <source>选择录像保存目录</source>
            <translation>選擇錄影儲存目錄</translation>
        </message>
        <message>
            <source>版本：%1</source>
            <translation>版本：%1</translation>
        </message>
        <message>
            <source>编译日期：%1</source>
            <translation>編譯日期：%1</translation>
        </message>
        <message>
            <source>获取最新版本</source>
            <translation>獲取最新版本</translation>
        </message>
        <message>
            <source>选择保存目录</source>
            <translation>選擇儲存目錄</translation>
        </message>
        <message>
            <source>打开软件操作说明失败</source>
            <translation>開啟軟體操作說明失敗</translation>
        </message>
        <message>
            <source>未找到软件操作说明文件，请联系技术支持。</source>
            <translation>未找到軟體操作說明檔案，請聯絡技術支援。</translation>
        </message>
    </context>
    <context>
        <name>tarnbolt_runner</name>
        <message>
            <source>未找到升级工具: %1</source>
            <translation>未找到升級工具: %1</translation>
        </message>
        <message>
            <source>正在初始化环境...</source>
            <translation>正在初始化環境...</translation>
        </message>
        <message>
            <source>正在启动设备...</source>
            <translation>正在啟動裝置...</translation>
        </message>
        <message>
            <source>正在擦除 Flash...</source>
            <translation>正在擦除 Flash...</translation>
        </message>
        <message>
            <source>正在烧写固件...</source>
            <translation>正在燒寫韌體...</translation>
        </message>
        <message>
            <source>正在校验固件...</source>
            <translation>正在校驗韌體...</translation>
        </message>
        <message>
            <source>设备升级完成</source>
            <translation>裝置升級完成</translation>
        </message>
        <message>
            <source>升级失败：%1（退出码 %2）</source>
            <translation>升級失敗：%1（退出碼 %2）</translation>
        </message>
        <message>
            <source>烧写工具启动失败</source>
            <translation>燒寫工具啟動失敗</translation>
        </message>
        <message>
            <source>升级超时：烧写工具无响应，请检查设备后重试</source>
            <translation>升級超時：燒寫工具無響應，請檢查裝置後重試</translation>
        </message>
        <message>
            <source>执行成功</source>
            <translation>執行成功</translation>
        </message>
        <message>
            <source>进程退出</source>
            <translation>程序退出</translation>
        </message>
        <message>
            <source>进程被关闭</source>
            <translation>程序被關閉</translation>
        </message>
        <message>
            <source>烧写工具执行失败</source>
            <translation>燒寫工具執行失敗</translation>
        </message>
        <message>
            <source>参数错误</source>
            <translation>參數錯誤</translation>
        </message>
        <message>
            <source>pkg 包错误</source>
            <translation>pkg 包錯誤</translation>
        </message>
        <message>
            <source>烧写工具正在运行</source>
            <translation>燒寫工具正在執行</translation>
        </message>
        <message>
            <source>打开 UVC 设备失败</source>
            <translation>開啟 UVC 裝置失敗</translation>
        </message>
        <message>
            <source>烧写工具执行崩溃</source>
            <translation>燒寫工具執行崩潰</translation>
        </message>
        <message>
            <source>未知错误</source>
            <translation>未知錯誤</translation>
        </message>
    </context>
    <context>
        <name>core::device_manager</name>
        <message>
            <source>注册虚拟摄像头失败，请确保以管理员权限运行或使用安装程序</source>
            <translation>註冊虛擬攝影機失敗，請確保以管理員權限執行或使用安裝程式</translation>
        </message>
        <message>
            <source>卸载虚拟摄像头失败</source>
            <translation>解除安裝虛擬攝影機失敗</translation>
        </message>
        <message>
            <source>虚拟摄像头后端不可用</source>
            <translation>虛擬攝影機後端不可用</translation>
        </message>
        <message>
            <source>Virtual camera backend not available</source>
            <translation>虛擬攝影機後端不可用</translation>
        </message>
        <message>
            <source>Preview must be started before virtual camera</source>
            <translation>請先啟動預覽後再開啟虛擬攝影機</translation>
        </message>
        <message>
            <source>Failed to configure virtual camera (resolution: %1x%2, fps: %3)</source>
            <translation>配置虛擬攝影機失敗（解析度：%1x%2，幀率：%3）</translation>
        </message>
        <message>
            <source>Failed to start virtual camera</source>
            <translation>啟動虛擬攝影機失敗</translation>
        </message>
    </context>
    <context>
        <name>tarnbolt_driver</name>
        <message>
            <source>驱动安装被取消（用户拒绝授权）</source>
            <translation>驅動安裝被取消（使用者拒絕授權）</translation>
        </message>
        <message>
            <source>未找到升级驱动文件: %1</source>
            <translation>未找到升級驅動檔案: %1</translation>
        </message>
        <message>
            <source>驱动安装失败（退出码 %1）</source>
            <translation>驅動安裝失敗（退出碼 %1）</translation>
        </message>
    </context>
</TS>
