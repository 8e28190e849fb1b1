// The user agreement and the privacy policy, in the languages they are
// written in, and the choice of language for a user-interface language.
import { openUrl } from '../../shell/opener';

export type LegalDocId = 'terms' | 'privacy';
export type LegalLanguage = 'zh-CN' | 'ko-KR' | 'ja-JP' | 'en-US' | 'zh-TW';

export interface LegalSection {
  heading: string;
  paragraphs: string[];
}

export interface LegalDocument {
  title: string;
  updated: string;
  sitePath: string;
  sections: LegalSection[];
}

export const LEGAL_SITE_BASE = 'https://quorvelant.app';

type Docs = Record<LegalDocId, LegalDocument>;

const zhCN: Docs = {
  terms: {
    title: '用户协议',
    updated: '适用于 Quorvelant 桌面应用 · 更新于 2026 年 12 月 1 日',
    sitePath: 'terms.html',
    sections: [
      {
        heading: '1. 协议的接受',
        paragraphs: ['安装或使用 Quorvelant 即表示您已阅读并同意本协议。如不同意，请停止使用本软件。'],
      },
      {
        heading: '2. 服务内容',
        paragraphs: [
          'Quorvelant 在您的电脑上扫描您选择的源码项目，并借助您配置的大模型服务生成解读该项目的书籍、图谱与讲解。',
          '大模型服务由您自行选择的第三方提供，其可用性、费用与输出质量由该服务商负责。',
        ],
      },
      {
        heading: '3. 账号与密钥',
        paragraphs: ['您应妥善保管账号密码与大模型 API 密钥，并对使用它们进行的操作负责。'],
      },
      {
        heading: '4. 您的内容',
        paragraphs: [
          '您扫描的源码与生成的书籍归您或相应权利人所有。请仅处理您有权访问与分析的代码。',
          '由模型生成的内容可能存在错误，使用前请结合源码自行核实。',
        ],
      },
      {
        heading: '5. 免责与责任限制',
        paragraphs: ['本软件按“现状”提供。在法律允许的范围内，我们不对因使用本软件造成的间接损失承担责任。'],
      },
      {
        heading: '6. 协议的变更',
        paragraphs: ['我们可能更新本协议，更新后的版本将在应用内与官网公布；继续使用即视为接受更新。'],
      },
    ],
  },
  privacy: {
    title: '隐私政策',
    updated: '适用于 Quorvelant 桌面应用 · 更新于 2026 年 12 月 1 日',
    sitePath: 'privacy.html',
    sections: [
      {
        heading: '1. 本地优先',
        paragraphs: ['源码、生成的书籍、笔记与设置都保存在您的电脑上，不会上传到我们的服务器。'],
      },
      {
        heading: '2. 发送给大模型服务的内容',
        paragraphs: ['生成时，应用会把必要的源码片段与提示词直接发送给您配置的大模型服务商，不经过我们中转。'],
      },
      {
        heading: '3. 我们收集的信息',
        paragraphs: [
          '登录时：您的账号标识（邮箱或手机号）与登录凭据。',
          '使用统计与崩溃报告：功能使用事件、应用版本与错误信息，不含源码内容。',
        ],
      },
      {
        heading: '4. 信息的使用',
        paragraphs: ['上述信息仅用于提供账号服务、改进产品稳定性与处理您的反馈。'],
      },
      {
        heading: '5. 您的权利',
        paragraphs: ['您可以随时在账号页面退出登录或注销账号；注销后我们将删除与您账号关联的数据。'],
      },
      {
        heading: '6. 联系我们',
        paragraphs: ['如对本政策有疑问，请通过应用内的“使用反馈”与我们联系。'],
      },
    ],
  },
};

const zhTW: Docs = {
  terms: {
    title: '用戶協議',
    updated: '適用於 Quorvelant 桌面應用 · 更新於 2026 年 12 月 1 日',
    sitePath: 'terms.html',
    sections: [
      {
        heading: '1. 協議的接受',
        paragraphs: ['安裝或使用 Quorvelant 即表示您已閱讀並同意本協議。如不同意，請停止使用本軟體。'],
      },
      {
        heading: '2. 服務內容',
        paragraphs: [
          'Quorvelant 在您的電腦上掃描您選擇的原始碼專案，並藉助您設定的大模型服務產生解讀該專案的書籍、圖譜與講解。',
          '大模型服務由您自行選擇的第三方提供，其可用性、費用與輸出品質由該服務商負責。',
        ],
      },
      {
        heading: '3. 帳號與金鑰',
        paragraphs: ['您應妥善保管帳號密碼與大模型 API 金鑰，並對使用它們進行的操作負責。'],
      },
      {
        heading: '4. 您的內容',
        paragraphs: [
          '您掃描的原始碼與產生的書籍歸您或相應權利人所有。請僅處理您有權存取與分析的程式碼。',
          '由模型產生的內容可能存在錯誤，使用前請結合原始碼自行核實。',
        ],
      },
      {
        heading: '5. 免責與責任限制',
        paragraphs: ['本軟體按「現狀」提供。在法律允許的範圍內，我們不對因使用本軟體造成的間接損失承擔責任。'],
      },
      {
        heading: '6. 協議的變更',
        paragraphs: ['我們可能更新本協議，更新後的版本將在應用內與官網公布；繼續使用即視為接受更新。'],
      },
    ],
  },
  privacy: {
    title: '隱私政策',
    updated: '適用於 Quorvelant 桌面應用 · 更新於 2026 年 12 月 1 日',
    sitePath: 'privacy.html',
    sections: [
      {
        heading: '1. 本地優先',
        paragraphs: ['原始碼、產生的書籍、筆記與設定都保存在您的電腦上，不會上傳到我們的伺服器。'],
      },
      {
        heading: '2. 傳送給大模型服務的內容',
        paragraphs: ['產生時，應用會把必要的原始碼片段與提示詞直接傳送給您設定的大模型服務商，不經過我們中轉。'],
      },
      {
        heading: '3. 我們收集的資訊',
        paragraphs: [
          '登入時：您的帳號識別（電子郵件或手機號碼）與登入憑證。',
          '使用統計與當機報告：功能使用事件、應用版本與錯誤資訊，不含原始碼內容。',
        ],
      },
      {
        heading: '4. 資訊的使用',
        paragraphs: ['上述資訊僅用於提供帳號服務、改進產品穩定性與處理您的回饋。'],
      },
      {
        heading: '5. 您的權利',
        paragraphs: ['您可以隨時在帳號頁面登出或註銷帳號；註銷後我們將刪除與您帳號關聯的資料。'],
      },
      {
        heading: '6. 聯絡我們',
        paragraphs: ['如對本政策有疑問，請透過應用內的「使用回饋」與我們聯絡。'],
      },
    ],
  },
};

const enUS: Docs = {
  terms: {
    title: 'Terms of Service',
    updated: 'Applies to the Quorvelant desktop application · Updated December 1, 2026',
    sitePath: 'terms.html',
    sections: [
      {
        heading: '1. Acceptance',
        paragraphs: ['By installing or using Quorvelant you confirm that you have read and accept these terms. If you do not accept them, stop using the software.'],
      },
      {
        heading: '2. The Service',
        paragraphs: [
          'Quorvelant scans the source projects you choose on your own computer and, with the language-model service you configure, writes books, maps and explanations about them.',
          'Language-model services are provided by third parties of your choice, who are responsible for their availability, pricing and output.',
        ],
      },
      {
        heading: '3. Accounts and Keys',
        paragraphs: ['Keep your account password and your model API keys safe; you are responsible for what is done with them.'],
      },
      {
        heading: '4. Your Content',
        paragraphs: [
          'The source code you scan and the books you generate belong to you or to their rights holders. Only process code you are entitled to access and analyse.',
          'Generated content may contain mistakes; check it against the source before relying on it.',
        ],
      },
      {
        heading: '5. Disclaimer and Limitation of Liability',
        paragraphs: ['The software is provided "as is". To the extent permitted by law, we are not liable for indirect damages arising from its use.'],
      },
      {
        heading: '6. Changes',
        paragraphs: ['We may update these terms; updated versions are published in the application and on our website. Continued use means you accept them.'],
      },
    ],
  },
  privacy: {
    title: 'Privacy Policy',
    updated: 'Applies to the Quorvelant desktop application · Updated December 1, 2026',
    sitePath: 'privacy.html',
    sections: [
      {
        heading: '1. Local First',
        paragraphs: ['Your source code, generated books, notes and settings stay on your computer and are never uploaded to our servers.'],
      },
      {
        heading: '2. What Goes to Your Model Service',
        paragraphs: ['While generating, the application sends the necessary source excerpts and prompts directly to the model service you configured, without passing through us.'],
      },
      {
        heading: '3. Information We Collect',
        paragraphs: [
          'When you sign in: your account identifier (email or phone number) and your sign-in credentials.',
          'Usage statistics and crash reports: feature events, the application version and error details, never source code.',
        ],
      },
      {
        heading: '4. How We Use It',
        paragraphs: ['Only to provide the account service, improve the stability of the product and handle your feedback.'],
      },
      {
        heading: '5. Your Rights',
        paragraphs: ['You can sign out or delete your account at any time on the account page; deleting it removes the data linked to your account.'],
      },
      {
        heading: '6. Contact',
        paragraphs: ['If you have questions about this policy, contact us through "Feedback" in the application.'],
      },
    ],
  },
};

const jaJP: Docs = {
  terms: {
    title: '利用規約',
    updated: 'Quorvelant デスクトップアプリに適用 · 2026 年 12 月 1 日更新',
    sitePath: 'terms.html',
    sections: [
      {
        heading: '1. 規約への同意',
        paragraphs: ['Quorvelant をインストールまたは使用することで、本規約を読み、同意したものとみなします。同意できない場合は使用を中止してください。'],
      },
      {
        heading: '2. サービス内容',
        paragraphs: [
          'Quorvelant はお使いのコンピューター上で選択されたソースプロジェクトを解析し、設定された言語モデルサービスを使って書籍・マップ・解説を作成します。',
          '言語モデルサービスはお客様が選んだ第三者が提供し、その可用性・料金・出力品質は提供者の責任となります。',
        ],
      },
      {
        heading: '3. アカウントとキー',
        paragraphs: ['アカウントのパスワードとモデルの API キーは適切に管理してください。それらを使った操作の責任はお客様にあります。'],
      },
      {
        heading: '4. お客様のコンテンツ',
        paragraphs: [
          '解析したソースコードと生成した書籍はお客様または各権利者に帰属します。アクセスと解析の権限があるコードのみを扱ってください。',
          '生成内容には誤りが含まれる場合があります。利用前にソースと照らし合わせて確認してください。',
        ],
      },
      {
        heading: '5. 免責と責任の制限',
        paragraphs: ['本ソフトウェアは「現状のまま」提供されます。法律で認められる範囲で、使用に起因する間接的な損害について責任を負いません。'],
      },
      {
        heading: '6. 規約の変更',
        paragraphs: ['本規約は更新されることがあり、更新版はアプリ内とウェブサイトで公開されます。継続して使用した場合は同意したものとみなします。'],
      },
    ],
  },
  privacy: {
    title: 'プライバシーポリシー',
    updated: 'Quorvelant デスクトップアプリに適用 · 2026 年 12 月 1 日更新',
    sitePath: 'privacy.html',
    sections: [
      {
        heading: '1. ローカル優先',
        paragraphs: ['ソースコード、生成した書籍、メモ、設定はお使いのコンピューターに保存され、当社のサーバーにはアップロードされません。'],
      },
      {
        heading: '2. モデルサービスに送信される内容',
        paragraphs: ['生成時、アプリは必要なソースの抜粋とプロンプトを、設定されたモデルサービスへ当社を経由せず直接送信します。'],
      },
      {
        heading: '3. 収集する情報',
        paragraphs: [
          'サインイン時：アカウント識別子（メールアドレスまたは電話番号）とサインイン情報。',
          '利用統計とクラッシュレポート：機能の利用イベント、アプリのバージョン、エラー情報。ソースコードは含みません。',
        ],
      },
      {
        heading: '4. 情報の利用',
        paragraphs: ['アカウントサービスの提供、製品の安定性向上、フィードバックへの対応にのみ利用します。'],
      },
      {
        heading: '5. お客様の権利',
        paragraphs: ['アカウントページからいつでもサインアウトまたはアカウント削除ができます。削除するとアカウントに関連するデータを消去します。'],
      },
      {
        heading: '6. お問い合わせ',
        paragraphs: ['本ポリシーについてのご質問は、アプリ内の「フィードバック」からご連絡ください。'],
      },
    ],
  },
};

const koKR: Docs = {
  terms: {
    title: '이용약관',
    updated: 'Quorvelant 데스크톱 앱에 적용 · 2026년 12월 1일 업데이트',
    sitePath: 'terms.html',
    sections: [
      {
        heading: '1. 약관의 동의',
        paragraphs: ['Quorvelant를 설치하거나 사용하면 본 약관을 읽고 동의한 것으로 간주됩니다. 동의하지 않으면 사용을 중단해 주세요.'],
      },
      {
        heading: '2. 서비스 내용',
        paragraphs: [
          'Quorvelant는 사용자의 컴퓨터에서 선택한 소스 프로젝트를 분석하고, 사용자가 설정한 언어 모델 서비스로 책, 맵, 해설을 작성합니다.',
          '언어 모델 서비스는 사용자가 선택한 제3자가 제공하며, 가용성·요금·출력 품질은 해당 제공자의 책임입니다.',
        ],
      },
      {
        heading: '3. 계정과 키',
        paragraphs: ['계정 비밀번호와 모델 API 키를 안전하게 보관하세요. 이를 사용한 작업에 대한 책임은 사용자에게 있습니다.'],
      },
      {
        heading: '4. 사용자 콘텐츠',
        paragraphs: [
          '분석한 소스 코드와 생성한 책은 사용자 또는 해당 권리자에게 귀속됩니다. 접근 및 분석 권한이 있는 코드만 처리하세요.',
          '생성된 내용에는 오류가 있을 수 있으니 사용 전에 소스와 대조해 확인하세요.',
        ],
      },
      {
        heading: '5. 면책 및 책임 제한',
        paragraphs: ['본 소프트웨어는 "있는 그대로" 제공됩니다. 법이 허용하는 범위에서 사용으로 인한 간접 손해에 대해 책임지지 않습니다.'],
      },
      {
        heading: '6. 약관의 변경',
        paragraphs: ['본 약관은 변경될 수 있으며, 변경된 버전은 앱과 웹사이트에 게시됩니다. 계속 사용하면 변경에 동의한 것으로 봅니다.'],
      },
    ],
  },
  privacy: {
    title: '개인정보 처리방침',
    updated: 'Quorvelant 데스크톱 앱에 적용 · 2026년 12월 1일 업데이트',
    sitePath: 'privacy.html',
    sections: [
      {
        heading: '1. 로컬 우선',
        paragraphs: ['소스 코드, 생성한 책, 노트와 설정은 사용자의 컴퓨터에 저장되며 당사 서버로 업로드되지 않습니다.'],
      },
      {
        heading: '2. 모델 서비스로 전송되는 내용',
        paragraphs: ['생성 중에 앱은 필요한 소스 발췌와 프롬프트를 당사를 거치지 않고 설정된 모델 서비스로 직접 보냅니다.'],
      },
      {
        heading: '3. 수집하는 정보',
        paragraphs: [
          '로그인 시: 계정 식별자(이메일 또는 전화번호)와 로그인 자격 증명.',
          '사용 통계와 오류 보고: 기능 사용 이벤트, 앱 버전, 오류 정보이며 소스 코드는 포함하지 않습니다.',
        ],
      },
      {
        heading: '4. 정보의 이용',
        paragraphs: ['계정 서비스 제공, 제품 안정성 개선, 피드백 처리에만 사용합니다.'],
      },
      {
        heading: '5. 사용자의 권리',
        paragraphs: ['계정 페이지에서 언제든지 로그아웃하거나 계정을 삭제할 수 있으며, 삭제 시 계정과 연결된 데이터를 지웁니다.'],
      },
      {
        heading: '6. 문의',
        paragraphs: ['본 방침에 대한 문의는 앱의 "피드백"을 통해 연락해 주세요.'],
      },
    ],
  },
};

export const LEGAL_DOCUMENTS: Partial<Record<LegalLanguage, Docs>> = {
  'zh-CN': zhCN,
  'ko-KR': koKR,
  'ja-JP': jaJP,
  'en-US': enUS,
  'zh-TW': zhTW,
};

/** The language whose documents a user-interface language reads. */
export function legalDocumentLanguage(code: string | null | undefined): LegalLanguage {
  if (!code) return 'zh-CN';
  const lower = code.toLowerCase().trim();
  if (lower.startsWith('ko')) return 'ko-KR';
  if (lower.startsWith('ja')) return 'ja-JP';
  if (lower.startsWith('zh-tw') || lower.startsWith('zh-hk') || lower.startsWith('zh-mo')) return 'zh-TW';
  if (lower.startsWith('zh')) return 'zh-CN';
  return 'en-US';
}

export function legalDocumentsFor(code: string | null | undefined): Docs {
  return LEGAL_DOCUMENTS[legalDocumentLanguage(code)] ?? LEGAL_DOCUMENTS['en-US'] ?? zhCN;
}

/** Opens a document's page on the web site, in a new browser window when the opener fails. */
export async function openLegalPageOnline(sitePath: string): Promise<void> {
  const url = `${LEGAL_SITE_BASE}/${sitePath}`;
  try {
    await openUrl(url);
  } catch {
    window.open(url, '_blank', 'noopener,noreferrer');
  }
}
