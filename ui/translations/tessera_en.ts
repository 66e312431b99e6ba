<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ja">
<context>
    <name>BatchSendDialog</name>
    <message>
        <source>一括送信</source>
        <translation>Batch send</translation>
    </message>
    <message>
        <source>設定を送信するプリンターを選んでください。</source>
        <translation>Choose the printers to send the settings to.</translation>
    </message>
    <message>
        <source>送信先プリンター</source>
        <translation>Target printers</translation>
    </message>
    <message>
        <source>プリンター</source>
        <translation>Printer</translation>
    </message>
    <message>
        <source>状態</source>
        <translation>State</translation>
    </message>
    <message>
        <source>メッセージ</source>
        <translation>Message</translation>
    </message>
    <message>
        <source>送信</source>
        <translation>Send</translation>
    </message>
    <message>
        <source>閉じる</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>待機中</source>
        <translation>Waiting</translation>
    </message>
    <message>
        <source>送信中</source>
        <translation>Sending</translation>
    </message>
    <message>
        <source>完了</source>
        <translation>Done</translation>
    </message>
    <message>
        <source>未反映</source>
        <translation>Not taken</translation>
    </message>
    <message>
        <source>失敗</source>
        <translation>Failed</translation>
    </message>
    <message>
        <source>%1の状態</source>
        <translation>State of %1</translation>
    </message>
    <message>
        <source>%1のメッセージ</source>
        <translation>Message of %1</translation>
    </message>
    <message>
        <source>%1：%2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>データを送信しています…</source>
        <translation>Sending the data...</translation>
    </message>
    <message>
        <source>プリンターとの接続を準備できませんでした。</source>
        <translation>Could not prepare the link to the printer.</translation>
    </message>
</context>
<context>
    <name>DetailForm</name>
    <message>
        <source>詳細設定</source>
        <translation>Detail settings</translation>
    </message>
    <message>
        <source>印字速度</source>
        <translation>Print speed</translation>
    </message>
    <message>
        <source>高速</source>
        <translation>High</translation>
    </message>
    <message>
        <source>中速</source>
        <translation>Medium</translation>
    </message>
    <message>
        <source>低速</source>
        <translation>Low</translation>
    </message>
    <message>
        <source>プリンタモード</source>
        <translation>Printer mode</translation>
    </message>
    <message>
        <source>連続印字</source>
        <translation>Continuous</translation>
    </message>
    <message>
        <source>カット</source>
        <translation>Cut</translation>
    </message>
    <message>
        <source>剥離自動貼</source>
        <translation>Peel-off, automatic applying</translation>
    </message>
    <message>
        <source>剥離手動貼</source>
        <translation>Peel-off, manual applying</translation>
    </message>
    <message>
        <source>ラベラー設定</source>
        <translation>Labeler settings</translation>
    </message>
    <message>
        <source>種別</source>
        <translation>Type</translation>
    </message>
    <message>
        <source>ｔｙｐｅ１</source>
        <translation>type1</translation>
    </message>
    <message>
        <source>ｔｙｐｅ２</source>
        <translation>type2</translation>
    </message>
    <message>
        <source>ｔｙｐｅ３</source>
        <translation>type3</translation>
    </message>
    <message>
        <source>ｔｙｐｅ４</source>
        <translation>type4</translation>
    </message>
    <message>
        <source>テンション調整</source>
        <translation>Tension adjustment</translation>
    </message>
    <message>
        <source>巻き取り</source>
        <translation>Take-up</translation>
    </message>
    <message>
        <source>テンション調整 巻き取り</source>
        <translation>Tension adjustment, take-up</translation>
    </message>
    <message>
        <source>バック</source>
        <translation>Back</translation>
    </message>
    <message>
        <source>テンション調整 バック</source>
        <translation>Tension adjustment, back</translation>
    </message>
    <message>
        <source>疑似ラベラー</source>
        <translation>Pseudo labeler</translation>
    </message>
    <message>
        <source>リボン幅選択</source>
        <translation>Ribbon width</translation>
    </message>
    <message>
        <source>167mm 幅</source>
        <translation>167 mm wide</translation>
    </message>
    <message>
        <source>100mm 幅</source>
        <translation>100 mm wide</translation>
    </message>
    <message>
        <source>リボントルク調整</source>
        <translation>Ribbon torque adjustment</translation>
    </message>
    <message>
        <source>送り</source>
        <translation>Supply</translation>
    </message>
    <message>
        <source>印字ブロック１</source>
        <translation>Print block 1</translation>
    </message>
    <message>
        <source>リボントルク調整 送り 印字ブロック１</source>
        <translation>Ribbon torque adjustment, supply, print block 1</translation>
    </message>
    <message>
        <source>リボントルク調整 巻き取り 印字ブロック１</source>
        <translation>Ribbon torque adjustment, take-up, print block 1</translation>
    </message>
    <message>
        <source>印字ブロック２</source>
        <translation>Print block 2</translation>
    </message>
    <message>
        <source>リボントルク調整 送り 印字ブロック２</source>
        <translation>Ribbon torque adjustment, supply, print block 2</translation>
    </message>
    <message>
        <source>リボントルク調整 巻き取り 印字ブロック２</source>
        <translation>Ribbon torque adjustment, take-up, print block 2</translation>
    </message>
    <message>
        <source>連続印字開始位置補正 （mm）</source>
        <translation>Continuous printing start correction (mm)</translation>
    </message>
    <message>
        <source>１枚目</source>
        <translation>1st label</translation>
    </message>
    <message>
        <source>２枚目</source>
        <translation>2nd label</translation>
    </message>
    <message>
        <source>３枚目</source>
        <translation>3rd label</translation>
    </message>
    <message>
        <source>４枚目</source>
        <translation>4th label</translation>
    </message>
    <message>
        <source>５枚目</source>
        <translation>5th label</translation>
    </message>
    <message>
        <source>連続印字開始位置補正 １枚目 印字ブロック１</source>
        <translation>Continuous printing start correction, 1st label, print block 1</translation>
    </message>
    <message>
        <source>連続印字開始位置補正 ２枚目 印字ブロック１</source>
        <translation>Continuous printing start correction, 2nd label, print block 1</translation>
    </message>
    <message>
        <source>連続印字開始位置補正 ３枚目 印字ブロック１</source>
        <translation>Continuous printing start correction, 3rd label, print block 1</translation>
    </message>
    <message>
        <source>連続印字開始位置補正 ４枚目 印字ブロック１</source>
        <translation>Continuous printing start correction, 4th label, print block 1</translation>
    </message>
    <message>
        <source>連続印字開始位置補正 ５枚目 印字ブロック１</source>
        <translation>Continuous printing start correction, 5th label, print block 1</translation>
    </message>
    <message>
        <source>連続印字開始位置補正 １枚目 印字ブロック２</source>
        <translation>Continuous printing start correction, 1st label, print block 2</translation>
    </message>
    <message>
        <source>連続印字開始位置補正 ２枚目 印字ブロック２</source>
        <translation>Continuous printing start correction, 2nd label, print block 2</translation>
    </message>
    <message>
        <source>連続印字開始位置補正 ３枚目 印字ブロック２</source>
        <translation>Continuous printing start correction, 3rd label, print block 2</translation>
    </message>
    <message>
        <source>連続印字開始位置補正 ４枚目 印字ブロック２</source>
        <translation>Continuous printing start correction, 4th label, print block 2</translation>
    </message>
    <message>
        <source>連続印字開始位置補正 ５枚目 印字ブロック２</source>
        <translation>Continuous printing start correction, 5th label, print block 2</translation>
    </message>
    <message>
        <source>予約</source>
        <translation>Reserved</translation>
    </message>
    <message>
        <source>１</source>
        <translation>1</translation>
    </message>
    <message>
        <source>予約 １</source>
        <translation>Reserved 1</translation>
    </message>
    <message>
        <source>２</source>
        <translation>2</translation>
    </message>
    <message>
        <source>予約 ２</source>
        <translation>Reserved 2</translation>
    </message>
    <message>
        <source>３</source>
        <translation>3</translation>
    </message>
    <message>
        <source>予約 ３</source>
        <translation>Reserved 3</translation>
    </message>
    <message>
        <source>４</source>
        <translation>4</translation>
    </message>
    <message>
        <source>予約 ４</source>
        <translation>Reserved 4</translation>
    </message>
    <message>
        <source>５</source>
        <translation>5</translation>
    </message>
    <message>
        <source>予約 ５</source>
        <translation>Reserved 5</translation>
    </message>
    <message>
        <source>６</source>
        <translation>6</translation>
    </message>
    <message>
        <source>予約 ６</source>
        <translation>Reserved 6</translation>
    </message>
    <message>
        <source>７</source>
        <translation>7</translation>
    </message>
    <message>
        <source>予約 ７</source>
        <translation>Reserved 7</translation>
    </message>
    <message>
        <source>８</source>
        <translation>8</translation>
    </message>
    <message>
        <source>予約 ８</source>
        <translation>Reserved 8</translation>
    </message>
    <message>
        <source>９</source>
        <translation>9</translation>
    </message>
    <message>
        <source>予約 ９</source>
        <translation>Reserved 9</translation>
    </message>
    <message>
        <source>１０</source>
        <translation>10</translation>
    </message>
    <message>
        <source>予約 １０</source>
        <translation>Reserved 10</translation>
    </message>
    <message>
        <source>１１</source>
        <translation>11</translation>
    </message>
    <message>
        <source>予約 １１</source>
        <translation>Reserved 11</translation>
    </message>
    <message>
        <source>１２</source>
        <translation>12</translation>
    </message>
    <message>
        <source>予約 １２</source>
        <translation>Reserved 12</translation>
    </message>
    <message>
        <source>１３</source>
        <translation>13</translation>
    </message>
    <message>
        <source>予約 １３</source>
        <translation>Reserved 13</translation>
    </message>
    <message>
        <source>１４</source>
        <translation>14</translation>
    </message>
    <message>
        <source>予約 １４</source>
        <translation>Reserved 14</translation>
    </message>
    <message>
        <source>１５</source>
        <translation>15</translation>
    </message>
    <message>
        <source>予約 １５</source>
        <translation>Reserved 15</translation>
    </message>
    <message>
        <source>１６</source>
        <translation>16</translation>
    </message>
    <message>
        <source>予約 １６</source>
        <translation>Reserved 16</translation>
    </message>
    <message>
        <source>使用ラベルの種類</source>
        <translation>Label in use</translation>
    </message>
    <message>
        <source>使用リボンの種類</source>
        <translation>Ribbon in use</translation>
    </message>
    <message>
        <source>使用リボンの種類 印字ブロック１</source>
        <translation>Ribbon in use, print block 1</translation>
    </message>
    <message>
        <source>使用リボンの種類 印字ブロック２</source>
        <translation>Ribbon in use, print block 2</translation>
    </message>
    <message>
        <source>その他</source>
        <translation>Other</translation>
    </message>
    <message>
        <source>搬送速度調整</source>
        <translation>Transport speed adjustment</translation>
    </message>
    <message>
        <source>(％)</source>
        <translation>(%)</translation>
    </message>
    <message>
        <source>剥離</source>
        <translation>Peel-off</translation>
    </message>
    <message>
        <source>待機時間</source>
        <translation>Wait time</translation>
    </message>
    <message>
        <source>剥離 待機時間</source>
        <translation>Peel-off wait time</translation>
    </message>
    <message>
        <source>(秒)</source>
        <translation>(s)</translation>
    </message>
    <message>
        <source>剥離ラベル検出センサー</source>
        <translation>Peeled label sensor</translation>
    </message>
    <message>
        <source>台紙巻取り</source>
        <translation>Liner take-up</translation>
    </message>
    <message>
        <source>台紙巻取りセンサー</source>
        <translation>Liner take-up sensor</translation>
    </message>
    <message>
        <source>トルク調整</source>
        <translation>Torque adjustment</translation>
    </message>
    <message>
        <source>台紙巻取り トルク調整</source>
        <translation>Liner take-up torque adjustment</translation>
    </message>
    <message>
        <source>ラベル設定</source>
        <translation>Label settings</translation>
    </message>
    <message>
        <source>ラベル幅</source>
        <translation>Label width</translation>
    </message>
    <message>
        <source>(mm)</source>
        <translation>(mm)</translation>
    </message>
    <message>
        <source>様式</source>
        <translation>Form</translation>
    </message>
    <message>
        <source>外巻き</source>
        <translation>Wound outside</translation>
    </message>
    <message>
        <source>内巻き</source>
        <translation>Wound inside</translation>
    </message>
    <message>
        <source>折り</source>
        <translation>Fanfold</translation>
    </message>
    <message>
        <source>補正</source>
        <translation>Correction</translation>
    </message>
    <message>
        <source>バックフィード量</source>
        <translation>Back-feed amount</translation>
    </message>
    <message>
        <source>ツール</source>
        <translation>Tools</translation>
    </message>
    <message>
        <source>カウンタ</source>
        <translation>Counters</translation>
    </message>
    <message>
        <source>ログ取得</source>
        <translation>Get log</translation>
    </message>
    <message>
        <source>ファームウェア更新</source>
        <translation>Firmware update</translation>
    </message>
    <message>
        <source>&#x3000;抽出カラー&#x3000;設定</source>
        <translation>Extraction colours</translation>
    </message>
    <message>
        <source>更新</source>
        <translation>Update</translation>
    </message>
    <message>
        <source>閉じる</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>確認</source>
        <translation>Confirm</translation>
    </message>
    <message>
        <source>変更した設定は更新されていません。
閉じてもよろしいですか？</source>
        <translation>The changed settings have not been updated.
Close anyway?</translation>
    </message>
    <message>
        <source>
使用ラベルと使用リボンを設定してください。</source>
        <translation>
Set the label in use and the ribbon in use.</translation>
    </message>
    <message>
        <source>使用ラベル／リボンが未設定です。</source>
        <translation>The label or ribbon in use is not set.</translation>
    </message>
    <message>
        <source>一致する使用ラベル／リボンがありません。</source>
        <translation>No energy record matches the label and ribbon in use.</translation>
    </message>
    <message>
        <source>一致するリボンがありません。</source>
        <translation>No energy record matches the ribbon in use.</translation>
    </message>
    <message>
        <source>一致する使用ラベルがありません。</source>
        <translation>No energy record matches the label in use.</translation>
    </message>
    <message>
        <source>エラー</source>
        <translation>Error</translation>
    </message>
</context>
<context>
    <name>FarmUploadForm</name>
    <message>
        <source>ファームウェア更新</source>
        <translation>Firmware update</translation>
    </message>
    <message>
        <source>フォルダー：</source>
        <translation>Folder:</translation>
    </message>
    <message>
        <source>フォルダー</source>
        <translation>Folder</translation>
    </message>
    <message>
        <source>参照</source>
        <translation>Browse</translation>
    </message>
    <message>
        <source>更新</source>
        <translation>Update</translation>
    </message>
    <message>
        <source>キャンセル</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>プログラムデータを送信しています。
プリンターの電源を切らないでください。
%1 / %2 バイト</source>
        <translation>Sending the program data.
Do not switch the printer off.
%1 / %2 bytes</translation>
    </message>
    <message>
        <source>「%1」（%2 バイト）</source>
        <translation>&quot;%1&quot; (%2 bytes)</translation>
    </message>
    <message>
        <source>確認</source>
        <translation>Confirm</translation>
    </message>
    <message>
        <source>フォルダー「%1」のファームウェアをプリンターに送信します。
%2と%3のうち、プリンターが指定する一方を送信します。
送信中はプリンターの電源を切らないでください。
よろしいですか？</source>
        <translation>The firmware of the folder &quot;%1&quot; will be sent to the printer.
Of %2 and %3, the one the printer asks for is sent.
Do not switch the printer off while sending.
Continue?</translation>
    </message>
    <message>
        <source>ファームウェア更新によりプリンターの設定が変わりました。
更新前の設定をプリンターに送信しますか？</source>
        <translation>The firmware update changed the printer&apos;s settings.
Send the settings from before the update to the printer?</translation>
    </message>
</context>
<context>
    <name>GetLogWaitForm</name>
    <message>
        <source>ログ取得中・・・</source>
        <translation>Getting the log...</translation>
    </message>
    <message>
        <source>しばらくお待ちください。</source>
        <translation>Please wait.</translation>
    </message>
    <message>
        <source>キャンセル</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>ログ取得をキャンセル</source>
        <translation>Cancel getting the log</translation>
    </message>
    <message>
        <source>ログ取得を中止しています。</source>
        <translation>Cancelling getting the log.</translation>
    </message>
    <message>
        <source>ログを取得しています…</source>
        <translation>Getting the log...</translation>
    </message>
    <message>
        <source>エラー</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>他の処理がプリンターと通信中です。
終了してから再度実行してください。</source>
        <translation>Another task is communicating with the printer.
Try again when it has finished.</translation>
    </message>
</context>
<context>
    <name>LoadDiffDialog</name>
    <message>
        <source>読込内容の確認</source>
        <translation>Check the loaded values</translation>
    </message>
    <message>
        <source>「%1」の値は、次の設定で現在の値と異なります。
ファイルの値を読み込みますか？</source>
        <translation>The values of &quot;%1&quot; differ from the current values in these settings.
Load the values of the file?</translation>
    </message>
    <message>
        <source>異なる設定</source>
        <translation>Differing settings</translation>
    </message>
    <message>
        <source>設定項目</source>
        <translation>Setting</translation>
    </message>
    <message>
        <source>現在の値</source>
        <translation>Current value</translation>
    </message>
    <message>
        <source>ファイルの値</source>
        <translation>File value</translation>
    </message>
    <message>
        <source>読み込む</source>
        <translation>Load</translation>
    </message>
    <message>
        <source>キャンセル</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>MainForm</name>
    <message>
        <source>PLM730Kプリンタ設定ツール Ver1.7</source>
        <translation>PLM730K Printer Settings Tool Ver1.7</translation>
    </message>
    <message>
        <source>センサー選択</source>
        <translation>Sensor selection</translation>
    </message>
    <message>
        <source>反射</source>
        <translation>Reflective</translation>
    </message>
    <message>
        <source>透過</source>
        <translation>Transmissive</translation>
    </message>
    <message>
        <source>ラベルサイズ指定</source>
        <translation>Label size</translation>
    </message>
    <message>
        <source>ラベルまたぎ印字</source>
        <translation>Print across labels</translation>
    </message>
    <message>
        <source>印字方向</source>
        <translation>Print direction</translation>
    </message>
    <message>
        <source>頭出し</source>
        <translation>Head first</translation>
    </message>
    <message>
        <source>尻出し</source>
        <translation>Tail first</translation>
    </message>
    <message>
        <source>印字濃度</source>
        <translation>Print darkness</translation>
    </message>
    <message>
        <source>印字ブロック１</source>
        <translation>Print block 1</translation>
    </message>
    <message>
        <source>印字濃度：印字ブロック１</source>
        <translation>Print darkness: print block 1</translation>
    </message>
    <message>
        <source>印字ブロック２</source>
        <translation>Print block 2</translation>
    </message>
    <message>
        <source>印字濃度：印字ブロック２</source>
        <translation>Print darkness: print block 2</translation>
    </message>
    <message>
        <source>リボンセーブ</source>
        <translation>Ribbon save</translation>
    </message>
    <message>
        <source>リボンセーブ：印字ブロック１</source>
        <translation>Ribbon save: print block 1</translation>
    </message>
    <message>
        <source>リボンセーブ：印字ブロック２</source>
        <translation>Ribbon save: print block 2</translation>
    </message>
    <message>
        <source>リボンバック</source>
        <translation>Ribbon back</translation>
    </message>
    <message>
        <source>リボンバック：印字ブロック１</source>
        <translation>Ribbon back: print block 1</translation>
    </message>
    <message>
        <source>リボンバック：印字ブロック２</source>
        <translation>Ribbon back: print block 2</translation>
    </message>
    <message>
        <source>位置補正（単位：mm）</source>
        <translation>Position correction (mm)</translation>
    </message>
    <message>
        <source>カット位置</source>
        <translation>Cut position</translation>
    </message>
    <message>
        <source>剥離位置</source>
        <translation>Peel-off position</translation>
    </message>
    <message>
        <source>連続印字停止位置</source>
        <translation>Continuous printing stop position</translation>
    </message>
    <message>
        <source>紙送り停止位置</source>
        <translation>Paper feed stop position</translation>
    </message>
    <message>
        <source>印字位置</source>
        <translation>Print position</translation>
    </message>
    <message>
        <source>Ｘ方向</source>
        <translation>X</translation>
    </message>
    <message>
        <source>Ｙ方向</source>
        <translation>Y</translation>
    </message>
    <message>
        <source>印字位置（Ｘ方向）：印字ブロック１</source>
        <translation>Print position (X): print block 1</translation>
    </message>
    <message>
        <source>印字位置（Ｙ方向）：印字ブロック１</source>
        <translation>Print position (Y): print block 1</translation>
    </message>
    <message>
        <source>印字位置（Ｘ方向）：印字ブロック２</source>
        <translation>Print position (X): print block 2</translation>
    </message>
    <message>
        <source>印字位置（Ｙ方向）：印字ブロック２</source>
        <translation>Print position (Y): print block 2</translation>
    </message>
    <message>
        <source>しきい値設定</source>
        <translation>Thresholds</translation>
    </message>
    <message>
        <source>ラベルギャップ</source>
        <translation>Label gap</translation>
    </message>
    <message>
        <source>ラベルなし判定</source>
        <translation>No-label detection</translation>
    </message>
    <message>
        <source>ラベルなし判定：反射</source>
        <translation>No-label detection: reflective</translation>
    </message>
    <message>
        <source>ラベルなし判定：透過</source>
        <translation>No-label detection: transmissive</translation>
    </message>
    <message>
        <source>カット指定</source>
        <translation>Cut every</translation>
    </message>
    <message>
        <source>枚数指定</source>
        <translation>Number of labels</translation>
    </message>
    <message>
        <source>ジョブカット</source>
        <translation>Job cut</translation>
    </message>
    <message>
        <source>送受信</source>
        <translation>Send and receive</translation>
    </message>
    <message>
        <source>対象プリンター</source>
        <translation>Printer</translation>
    </message>
    <message>
        <source>送信</source>
        <translation>Send</translation>
    </message>
    <message>
        <source>受信</source>
        <translation>Receive</translation>
    </message>
    <message>
        <source>テスト印字</source>
        <translation>Test print</translation>
    </message>
    <message>
        <source>保&#x3000;存</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>読&#x3000;込</source>
        <translation>Load</translation>
    </message>
    <message>
        <source>センサー確認</source>
        <translation>Sensor check</translation>
    </message>
    <message>
        <source>詳細設定</source>
        <translation>Detail settings</translation>
    </message>
    <message>
        <source>終&#x3000;了</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>確認</source>
        <translation>Confirm</translation>
    </message>
    <message>
        <source>エラー</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>エラーが発生しました。

</source>
        <translation>An error occurred.

</translation>
    </message>
    <message>
        <source>%1の印字エネルギーが選択されていません。
このまま送信してもよろしいですか？</source>
        <translation>No print energy is selected for %1.
Send anyway?</translation>
    </message>
    <message>
        <source>と</source>
        <translation> and </translation>
    </message>
    <message>
        <source>データを送信しています…</source>
        <translation>Sending the data...</translation>
    </message>
    <message>
        <source>データを受信しています…</source>
        <translation>Receiving the data...</translation>
    </message>
    <message>
        <source>変更した設定は送信も保存もされていません。
終了してもよろしいですか？</source>
        <translation>The changed settings have been neither sent nor saved.
Exit anyway?</translation>
    </message>
    <message>
        <source>iniファイル (*.ini)</source>
        <translation>INI files (*.ini)</translation>
    </message>
    <message>
        <source>設定保存</source>
        <translation>Save settings</translation>
    </message>
    <message>
        <source>設定読込</source>
        <translation>Load settings</translation>
    </message>
    <message>
        <source>設定ファイルの読込に失敗しました。
</source>
        <translation>Could not load the settings file.
</translation>
    </message>
    <message>
        <source>壊れた設定ファイルの値で、現在の設定を置き換えますか？</source>
        <translation>Replace the current settings with the values of a damaged settings file?</translation>
    </message>
    <message>
        <source>一括送信…</source>
        <translation>Batch send...</translation>
    </message>
    <message>
        <source>送信できるプリンターがありません。</source>
        <translation>There is no printer to send to.</translation>
    </message>
</context>
<context>
    <name>Maintenance1</name>
    <message>
        <source>センサー確認</source>
        <translation>Sensor check</translation>
    </message>
    <message>
        <source>温度（単位：℃）</source>
        <translation>Temperature (°C)</translation>
    </message>
    <message>
        <source>印字ブロック１</source>
        <translation>Print block 1</translation>
    </message>
    <message>
        <source>99</source>
        <translation>99</translation>
    </message>
    <message>
        <source>印字ブロック２</source>
        <translation>Print block 2</translation>
    </message>
    <message>
        <source>環境</source>
        <translation>Environment</translation>
    </message>
    <message>
        <source>センサー電圧（単位：V）</source>
        <translation>Sensor voltage (V)</translation>
    </message>
    <message>
        <source>透過センサー</source>
        <translation>Transmissive sensor</translation>
    </message>
    <message>
        <source>99.9</source>
        <translation>99.9</translation>
    </message>
    <message>
        <source>反射センサー</source>
        <translation>Reflective sensor</translation>
    </message>
    <message>
        <source>剥離ラベル
検出センサー</source>
        <translation>Peeled label
sensor</translation>
    </message>
    <message>
        <source>リボンセーブスリット</source>
        <translation>Ribbon save slit</translation>
    </message>
    <message>
        <source>×</source>
        <translation>×</translation>
    </message>
    <message>
        <source>ヘッドロック検出</source>
        <translation>Head lock detection</translation>
    </message>
    <message>
        <source>リボン送り</source>
        <translation>Ribbon supply</translation>
    </message>
    <message>
        <source>リボン巻取り</source>
        <translation>Ribbon take-up</translation>
    </message>
    <message>
        <source>センサー&#x3000;ON／OFF</source>
        <translation>Sensors on/off</translation>
    </message>
    <message>
        <source>ピンチローラロック検出</source>
        <translation>Pinch roller lock detection</translation>
    </message>
    <message>
        <source>剥離接続</source>
        <translation>Peeler connected</translation>
    </message>
    <message>
        <source>スイッチ１</source>
        <translation>Switch 1</translation>
    </message>
    <message>
        <source>オプション１</source>
        <translation>Option 1</translation>
    </message>
    <message>
        <source>カッター接続</source>
        <translation>Cutter connected</translation>
    </message>
    <message>
        <source>剥離センサー１</source>
        <translation>Peel-off sensor 1</translation>
    </message>
    <message>
        <source>スイッチ２</source>
        <translation>Switch 2</translation>
    </message>
    <message>
        <source>オプション２</source>
        <translation>Option 2</translation>
    </message>
    <message>
        <source>カッターセンサー</source>
        <translation>Cutter sensor</translation>
    </message>
    <message>
        <source>剥離センサー２</source>
        <translation>Peel-off sensor 2</translation>
    </message>
    <message>
        <source>スイッチ３</source>
        <translation>Switch 3</translation>
    </message>
    <message>
        <source>オプション３</source>
        <translation>Option 3</translation>
    </message>
    <message>
        <source>剥離センサー３</source>
        <translation>Peel-off sensor 3</translation>
    </message>
    <message>
        <source>オプション４</source>
        <translation>Option 4</translation>
    </message>
    <message>
        <source>トレンド</source>
        <translation>Trend</translation>
    </message>
    <message>
        <source>表示するセンサー</source>
        <translation>Sensors shown</translation>
    </message>
    <message>
        <source>CSV保存</source>
        <translation>Save CSV</translation>
    </message>
    <message>
        <source>トレンド表示</source>
        <translation>Show trend</translation>
    </message>
    <message>
        <source>閉じる</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>プリンターの応答を待っています。</source>
        <translation>Waiting for the printer to answer.</translation>
    </message>
    <message>
        <source>トレンド保存</source>
        <translation>Save trend</translation>
    </message>
    <message>
        <source>CSVファイル (*.csv)</source>
        <translation>CSV files (*.csv)</translation>
    </message>
    <message>
        <source>エラー</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>CSVファイルの保存に失敗しました。
</source>
        <translation>Could not save the CSV file.
</translation>
    </message>
</context>
<context>
    <name>Maintenance2</name>
    <message>
        <source>カウンタ</source>
        <translation>Counters</translation>
    </message>
    <message>
        <source>走行距離 （ｋｍ）</source>
        <translation>Travel (km)</translation>
    </message>
    <message>
        <source>0</source>
        <translation>0</translation>
    </message>
    <message>
        <source>リセット</source>
        <translation>Reset</translation>
    </message>
    <message>
        <source>ヘッド走行距離 （ｋｍ）</source>
        <translation>Head travel (km)</translation>
    </message>
    <message>
        <source>印字ブロック１</source>
        <translation>Print block 1</translation>
    </message>
    <message>
        <source>印字ブロック２</source>
        <translation>Print block 2</translation>
    </message>
    <message>
        <source>ヘッドUP/DOWN 回数</source>
        <translation>Head up/down count</translation>
    </message>
    <message>
        <source>カット回数</source>
        <translation>Cut count</translation>
    </message>
    <message>
        <source>リセット履歴</source>
        <translation>Reset history</translation>
    </message>
    <message>
        <source>閉じる</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>%1 リセット</source>
        <translation>Reset %1</translation>
    </message>
    <message>
        <source>プリンターと通信中です。</source>
        <translation>Communicating with the printer.</translation>
    </message>
    <message>
        <source>リセット履歴の記録に失敗しました。
</source>
        <translation>Could not record the reset history.
</translation>
    </message>
    <message>
        <source>リセット履歴の読み込みに失敗しました。
</source>
        <translation>Could not read the reset history.
</translation>
    </message>
    <message>
        <source>日時</source>
        <translation>Date and time</translation>
    </message>
    <message>
        <source>プリンター</source>
        <translation>Printer</translation>
    </message>
    <message>
        <source>シリアル番号</source>
        <translation>Serial number</translation>
    </message>
    <message>
        <source>リセット前</source>
        <translation>Before reset</translation>
    </message>
    <message>
        <source>リセット後</source>
        <translation>After reset</translation>
    </message>
    <message>
        <source>読み込み失敗</source>
        <translation>Read failed</translation>
    </message>
</context>
<context>
    <name>PasswordForm</name>
    <message>
        <source>パスワード</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>待ち時間</source>
        <translation>Wait time</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>CANCEL</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>入力の記録ができないため、パスワードを確認できません。</source>
        <translation>The password cannot be checked because attempts cannot be recorded.</translation>
    </message>
    <message>
        <source>パスワードの誤りが続いたため、あと%1秒お待ちください。</source>
        <translation>Too many wrong passwords. Wait %1 more seconds.</translation>
    </message>
</context>
<context>
    <name>PdfPages</name>
    <message>
        <source>時間内に終わりませんでした。</source>
        <translation>Did not finish in time.</translation>
    </message>
    <message>
        <source>%1 が見つかりません（poppler-utils が必要です）。</source>
        <translation>%1 not found (poppler-utils is needed).</translation>
    </message>
    <message>
        <source>PDF として読めませんでした。</source>
        <translation>Could not read it as a PDF.</translation>
    </message>
    <message>
        <source>ページがありません。</source>
        <translation>It has no pages.</translation>
    </message>
    <message>
        <source>ページを画像にできませんでした。</source>
        <translation>Could not turn the page into an image.</translation>
    </message>
</context>
<context>
    <name>RGBSettingForm</name>
    <message>
        <source>抽出カラー設定</source>
        <translation>Extraction colours</translation>
    </message>
    <message>
        <source>印字ブロック１印字条件</source>
        <translation>Print block 1 conditions</translation>
    </message>
    <message>
        <source>R</source>
        <translation>R</translation>
    </message>
    <message>
        <source>印字ブロック１ R 最小</source>
        <translation>Print block 1 R minimum</translation>
    </message>
    <message>
        <source>～</source>
        <translation>to</translation>
    </message>
    <message>
        <source>印字ブロック１ R 最大</source>
        <translation>Print block 1 R maximum</translation>
    </message>
    <message>
        <source>G</source>
        <translation>G</translation>
    </message>
    <message>
        <source>印字ブロック１ G 最小</source>
        <translation>Print block 1 G minimum</translation>
    </message>
    <message>
        <source>印字ブロック１ G 最大</source>
        <translation>Print block 1 G maximum</translation>
    </message>
    <message>
        <source>B</source>
        <translation>B</translation>
    </message>
    <message>
        <source>印字ブロック１ B 最小</source>
        <translation>Print block 1 B minimum</translation>
    </message>
    <message>
        <source>印字ブロック１ B 最大</source>
        <translation>Print block 1 B maximum</translation>
    </message>
    <message>
        <source>印字ブロック２印字条件</source>
        <translation>Print block 2 conditions</translation>
    </message>
    <message>
        <source>印字ブロック２ R 最小</source>
        <translation>Print block 2 R minimum</translation>
    </message>
    <message>
        <source>印字ブロック２ R 最大</source>
        <translation>Print block 2 R maximum</translation>
    </message>
    <message>
        <source>印字ブロック２ G 最小</source>
        <translation>Print block 2 G minimum</translation>
    </message>
    <message>
        <source>印字ブロック２ G 最大</source>
        <translation>Print block 2 G maximum</translation>
    </message>
    <message>
        <source>印字ブロック２ B 最小</source>
        <translation>Print block 2 B minimum</translation>
    </message>
    <message>
        <source>印字ブロック２ B 最大</source>
        <translation>Print block 2 B maximum</translation>
    </message>
    <message>
        <source>間引き無し</source>
        <translation>No thinning</translation>
    </message>
    <message>
        <source>印字エネルギー       印字ブロック１・２入替</source>
        <translation>Print energy: swap print blocks 1 and 2</translation>
    </message>
    <message>
        <source>保存</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>閉じる</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>分版プレビュー</source>
        <translation>Separation preview</translation>
    </message>
    <message>
        <source>見本画像を開く…</source>
        <translation>Open sample image...</translation>
    </message>
    <message>
        <source>見本画像が開かれていません</source>
        <translation>No sample image open</translation>
    </message>
    <message>
        <source>ページ</source>
        <translation>Page</translation>
    </message>
    <message>
        <source>縮小</source>
        <translation>Zoom out</translation>
    </message>
    <message>
        <source>拡大</source>
        <translation>Zoom in</translation>
    </message>
    <message>
        <source>全体表示</source>
        <translation>Fit to window</translation>
    </message>
    <message>
        <source>100%</source>
        <translation>100%</translation>
    </message>
    <message>
        <source>印字されない画素を表示</source>
        <translation>Show pixels not printed</translation>
    </message>
    <message>
        <source>印字ブロック１</source>
        <translation>Print block 1</translation>
    </message>
    <message>
        <source>－</source>
        <translation>-</translation>
    </message>
    <message>
        <source>印字ブロック２</source>
        <translation>Print block 2</translation>
    </message>
    <message>
        <source>両方</source>
        <translation>Both</translation>
    </message>
    <message>
        <source>どちらにもなし</source>
        <translation>Neither</translation>
    </message>
    <message>
        <source>警告</source>
        <translation>Warning</translation>
    </message>
    <message>
        <source>エラー</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>確認</source>
        <translation>Confirm</translation>
    </message>
    <message>
        <source>%1 画素（%2%）</source>
        <translation>%1 pixels (%2%)</translation>
    </message>
    <message>
        <source>（%1/%2 ページ）</source>
        <translation> (page %1/%2)</translation>
    </message>
    <message>
        <source>PDF のページを画像にできませんでした。
</source>
        <translation>Could not turn the PDF page into an image.
</translation>
    </message>
    <message>
        <source>見本画像を開くと、各画素がどの印字ブロックで印字されるかをここに表示します。</source>
        <translation>Open a sample image to see here which print block prints each pixel.</translation>
    </message>
    <message>
        <source>変換ライブラリを読み込めないため、プレビューを表示できません。
</source>
        <translation>The preview cannot be shown because the converter library cannot be loaded.
</translation>
    </message>
    <message>
        <source>このフォルダには書き込めないため、保存できません：
</source>
        <translation>This folder is not writable, so nothing can be saved:
</translation>
    </message>
    <message>
        <source>%1の %2 の最小値 %3 が最大値 %4 を上回っています。
</source>
        <translation>%1: the %2 minimum %3 is above the maximum %4.
</translation>
    </message>
    <message>
        <source>最小値が最大値を上回る印字ブロックは何も印字しません。
このまま保存しますか？</source>
        <translation>A print block whose minimum is above its maximum prints nothing.
Save anyway?</translation>
    </message>
    <message>
        <source>抽出カラー設定を保存できませんでした。
</source>
        <translation>Could not save the extraction colours.
</translation>
    </message>
    <message>
        <source>フォルダに書き込めないため、抽出カラー設定を保存できませんでした。
</source>
        <translation>Could not save the extraction colours because the folder is not writable.
</translation>
    </message>
    <message>
        <source>変更した抽出カラー設定が保存されていません。
保存せずに閉じますか？</source>
        <translation>The changed extraction colours have not been saved.
Close without saving?</translation>
    </message>
    <message>
        <source>見本画像を開く</source>
        <translation>Open sample image</translation>
    </message>
    <message>
        <source>見本画像 (*.png *.jpg *.jpeg *.tif *.tiff *.pdf);;すべてのファイル (*)</source>
        <translation>Sample images (*.png *.jpg *.jpeg *.tif *.tiff *.pdf);;All files (*)</translation>
    </message>
    <message>
        <source>読み込み中…</source>
        <translation>Loading...</translation>
    </message>
    <message>
        <source>見本画像を開けませんでした。
</source>
        <translation>Could not open the sample image.
</translation>
    </message>
    <message>
        <source>見本画像が大きすぎるため、プレビューできません。
</source>
        <translation>The sample image is too large to preview.
</translation>
    </message>
    <message>
        <source>（%1 × %2）</source>
        <translation> (%1 × %2)</translation>
    </message>
    <message>
        <source>プレビューを更新できませんでした：</source>
        <translation>Could not update the preview: </translation>
    </message>
    <message>
        <source>白以外の画素のうち %1は、どちらの印字ブロックにも入らないため印字されません。</source>
        <translation>Of the pixels that are not white, %1 fall into neither print block and are not printed.</translation>
    </message>
</context>
<context>
    <name>TestPrint</name>
    <message>
        <source>エラー</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>テスト印字の行が用紙に入りません。
用紙の設定を確認してください。</source>
        <translation>The test print lines do not fit on the paper.
Check the paper settings.</translation>
    </message>
    <message>
        <source>テスト印字を開始できませんでした。</source>
        <translation>Could not start the test print.</translation>
    </message>
    <message>
        <source>

理由: </source>
        <translation>

Reason: </translation>
    </message>
    <message>
        <source>テスト印字はスプーラーに受け付けられませんでした。</source>
        <translation>The spooler did not accept the test print.</translation>
    </message>
    <message>
        <source>テスト印字はスプーラーで中止されました。</source>
        <translation>The test print was cancelled in the spooler.</translation>
    </message>
    <message>
        <source>テスト印字がスプーラーで止まっています。</source>
        <translation>The test print is stopped in the spooler.</translation>
    </message>
</context>
<context>
    <name>TrendChart</name>
    <message>
        <source>トレンドグラフ</source>
        <translation>Trend chart</translation>
    </message>
    <message>
        <source>時間（秒）</source>
        <translation>Time (s)</translation>
    </message>
</context>
<context>
    <name>startup</name>
    <message>
        <source>印字エネルギーテーブルが存在しません。</source>
        <translation>The print energy table does not exist.</translation>
    </message>
    <message>
        <source>印字エネルギーテーブルのフォーマットが不正です。</source>
        <translation>The print energy table has a wrong format.</translation>
    </message>
    <message>
        <source>印字エネルギーテーブルの読込に失敗しました。</source>
        <translation>Could not load the print energy table.</translation>
    </message>
    <message>
        <source>印字エネルギーテーブルのバージョンが異なります。</source>
        <translation>The print energy table has a different version.</translation>
    </message>
    <message>
        <source>印字エネルギーテーブルが不正です(CHECK SUM ERR)。</source>
        <translation>The print energy table is invalid (CHECK SUM ERR).</translation>
    </message>
    <message>
        <source>印字エネルギーテーブルの読込に失敗しました。(%1)</source>
        <translation>Could not load the print energy table. (%1)</translation>
    </message>
    <message>
        <source>エラー</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>二重起動を確認するフォルダーを使用できません。
</source>
        <translation>Cannot use the folder that detects a second start.
</translation>
    </message>
    <message>
        <source>ミューテックスの取得に失敗しました。</source>
        <translation>Could not acquire the mutex.</translation>
    </message>
    <message>
        <source>既に起動しています！</source>
        <translation>Already running!</translation>
    </message>
    <message>
        <source>Wireletの読込に失敗しました。</source>
        <translation>Could not load Wirelet.</translation>
    </message>
</context>
</TS>
